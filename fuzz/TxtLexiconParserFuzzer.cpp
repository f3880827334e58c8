// Fuzz target of the word-list reader: any bytes must be read without
// touching memory outside them, without hanging, and into entries that keep
// the reader's promises; what it kept, written back as a word list, reads
// again as the same words and readings. Built for libFuzzer (clang) or for
// the replay driver.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>

#include "FuzzSyllables.h"
#include "mivela/lexicon/TxtLexiconParser.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Scalars of valid UTF-8 (the reader's output always is).
std::u32string scalars(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    check(i + length <= text.size());
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mivela;
  const auto result = TxtLexiconParser::read(std::span(data, size), "fuzz.txt", fuzz::syllables());
  check(result.dictionary.has_value() == (result.status == TxtReadStatus::complete));
  check(!result.describe().empty());
  check(result.rejectedLines <= result.bodyLines);
  if (!result.dictionary) return 0;
  check(result.dictionary->name == "fuzz" && result.dictionary->category == "TXT");
  check(!result.dictionary->words.empty());

  std::set<std::pair<std::string, std::string>> seen;
  std::string list;
  for (const auto& word : result.dictionary->words) {
    const std::u32string characters = scalars(word.word);
    check(characters.size() >= 2 && characters.size() <= 12);
    for (const char32_t c : characters) check(c >= 0x4E00 && c <= 0x9FFF);
    const std::string& pinyin = word.pinyin;
    check(!pinyin.empty() && pinyin.front() != ' ' && pinyin.back() != ' ' && pinyin.find("  ") == std::string::npos);
    std::size_t syllables = 1;
    for (const char c : pinyin) syllables += c == ' ';
    check(syllables == characters.size());
    check(word.frequency == TxtLexiconParser::kDefaultFrequency ||
          (word.frequency >= TxtLexiconParser::kLowestFrequency &&
           word.frequency <= TxtLexiconParser::kLowestFrequency + TxtLexiconParser::kFrequencySpan));
    check(seen.emplace(word.word, pinyin).second);
    list += word.word + '\t' + pinyin + '\n';
  }

  const auto again = TxtLexiconParser::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()), "fuzz.txt", fuzz::syllables());
  check(again.has_value() && again->words.size() == result.dictionary->words.size());
  for (std::size_t i = 0; i < again->words.size(); ++i) {
    check(again->words[i].word == result.dictionary->words[i].word);
    check(again->words[i].pinyin == result.dictionary->words[i].pinyin);
  }
  return 0;
}
