#pragma once
// One written form of a reading of typed pinyin, as the lexicon lookup takes
// it: fully spelled out, spelled-out prefix or suffix with an abbreviation, or
// the bare abbreviation. A plain value; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mivela {

enum class PinyinPathType { exactPinyin, prefixPinyinWithAbbr, abbrWithSuffixPinyin, pureAbbr };

struct PinyinPath {
  PinyinPathType pathType = PinyinPathType::exactPinyin;
  // All syllables separated by single blanks (`exactPinyin` only).
  std::string pinyin;
  // Spelled-out leading syllables (`prefixPinyinWithAbbr` only).
  std::string pinyinPrefix;
  // Spelled-out trailing syllables (`abbrWithSuffixPinyin` only).
  std::string pinyinSuffix;
  // Abbreviation of the whole reading, no separators; empty for `exactPinyin`.
  std::string abbr;
  std::string displayText;
  // Typed characters the reading covers.
  std::int64_t rawLength = 0;
  // Typed-character count of each segment; absent in an empty path.
  std::optional<std::vector<std::int64_t>> syllableLengths;
  bool isValid = false;
  // Some segment of the reading comes from a correction.
  bool isCorrected = false;
  // Some segment of an exact reading is a fuzzy alternative of the typed
  // syllable (and none a correction).
  bool isFuzzy = false;

  // The path that stands for "no such path": told apart by `isValid` false,
  // never by its type.
  static PinyinPath empty() { return PinyinPath{}; }

  friend bool operator==(const PinyinPath&, const PinyinPath&) = default;
};

}  // namespace mivela
