// Fuzz target of the cell-dictionary reader: any bytes must be read without
// touching memory outside them, without hanging, and into a result that keeps
// the reader's promises. Built for libFuzzer (clang) or for the replay driver.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "mivela/lexicon/SCELParser.h"
#include "mivela/lexicon/ScelWriter.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A reading the writer reproduces: syllables joined by exactly one blank.
bool isPlainReading(const std::string& pinyin) {
  return !pinyin.empty() && pinyin.front() != ' ' && pinyin.back() != ' ' && pinyin.find("  ") == std::string::npos;
}

std::vector<std::string> sortedEntries(const std::vector<mivela::ScelWord>& words) {
  std::vector<std::string> entries;
  for (const auto& w : words) entries.push_back(w.word + '\t' + w.pinyin + '\t' + std::to_string(w.frequency));
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mivela;
  const auto result = SCELParser::read(std::span(data, size));
  check(result.stopOffset <= size);
  check(result.dictionary.has_value() ==
        (result.status == ScelReadStatus::complete || result.status == ScelReadStatus::truncated));
  check(!result.describe().empty());
  if (!result.dictionary) return 0;

  bool plain = true;
  for (const auto& word : result.dictionary->words) {
    check(!word.word.empty() && !word.pinyin.empty());
    check(word.frequency >= 0 && word.frequency <= 65535);
    plain = plain && isPlainReading(word.pinyin);
  }

  // What was read writes back and reads again as the same entries.
  if (plain) {
    const auto written = ScelWriter::write(*result.dictionary);
    check(written.has_value());
    const auto again = SCELParser::read(*written);
    check(again.status == ScelReadStatus::complete && again.dictionary);
    check(sortedEntries(again.dictionary->words) == sortedEntries(result.dictionary->words));
    check(again.dictionary->name == result.dictionary->name);
  }
  return 0;
}
