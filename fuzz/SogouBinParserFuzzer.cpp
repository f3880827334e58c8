// Fuzz target of the binary-dictionary reader: any bytes must be read without
// touching memory outside them and without hanging (chains and key entries
// are 32-bit counts in the file), a refused file must yield nothing, and the
// pairs read must write back in both layouts and read again unchanged.
// Built for libFuzzer (clang) or for the replay driver.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "FuzzSyllables.h"
#include "mivela/lexicon/SogouBinParser.h"
#include "mivela/lexicon/SogouBinWriter.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::size_t utf16Units(const std::string& text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mivela;
  const std::span bytes(data, size);
  const auto read = SogouBinParser::readPairs(bytes);
  const bool compact = size >= 4 && data[0] == 'S' && data[1] == 'G' && data[2] == 'P' && data[3] == 'U';
  check(read.layout == (compact ? SogouBinLayout::compact : SogouBinLayout::sectioned));
  check(!(compact && read.failure));
  if (read.failure) check(read.pairs.empty() && !read.failure->reason.empty());

  for (const auto& pair : read.pairs) {
    check(pair.frequency >= 0 && pair.frequency <= 0xFFFF);
    const std::size_t units = utf16Units(pair.word);
    check(compact ? units >= 1 && units <= 24 : units <= SogouBinParser::kLongestWordUnits);
    check(pair.word.find_first_of("\t\n\r") == std::string::npos);
  }

  const auto result = SogouBinParser::read(bytes, "fuzz.bin", fuzz::syllables());
  check(!result.describe().empty());
  check(result.pairCount == read.pairs.size());
  if (result.dictionary) {
    check(!read.pairs.empty() && result.dictionary->name == "fuzz");
    check(result.dictionary->words.size() <= read.pairs.size());
  }

  const auto sectioned = SogouBinWriter::writeSectioned(read.pairs);
  check(sectioned.has_value());
  const auto sectionedAgain = SogouBinParser::readPairs(sectioned->bytes);
  check(!sectionedAgain.failure && sectionedAgain.pairs == read.pairs);
  if (compact) {
    const auto written = SogouBinWriter::writeCompact(read.pairs);
    check(written.has_value());
    check(SogouBinParser::readPairs(*written).pairs == read.pairs);
  }
  return 0;
}
