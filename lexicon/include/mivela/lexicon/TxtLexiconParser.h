#pragma once
// Reader of plain-text word lists: one entry per line with a word, optionally
// its pinyin and a frequency. Turns the bytes of a ".txt" file (or the text
// the binary-dictionary reader writes) into a ScelDict. Pure and stateless;
// any thread. Used by the lexicon import page and by SogouBinParser. The
// accepted shapes are described in lexicon/src/TxtLexiconParser.md.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mivela/lexicon/ScelDict.h"

namespace mivela {

enum class TxtReadStatus {
  complete,     // at least one line gave an entry
  undecodable,  // neither UTF-8 nor GB18030
  noEntries,    // decoded, but no line gave an entry
};

// What a read found, for callers that report a rejected file.
struct TxtReadResult {
  // None unless `complete`.
  std::optional<ScelDict> dictionary;
  TxtReadStatus status = TxtReadStatus::complete;
  // "UTF-8" or "GB18030"; empty when undecodable.
  std::string encoding;
  // Body lines offered to the line parser, those that gave no entry, and
  // entries dropped as repeats of an earlier word and reading.
  std::size_t bodyLines = 0;
  std::size_t rejectedLines = 0;
  std::size_t duplicates = 0;

  // One line for a log or an error message.
  std::string describe() const;
};

class TxtLexiconParser {
 public:
  // Frequencies given to the kept entries.
  static constexpr std::int64_t kDefaultFrequency = 2000;  // no usable frequency
  static constexpr std::int64_t kSingleFrequency = 2750;   // the only given frequency
  static constexpr std::int64_t kLowestFrequency = 500;
  static constexpr std::int64_t kFrequencySpan = 4500;
  // Words are 2 to 12 ideographs of U+4E00...U+9FFF.
  static constexpr std::size_t kShortestWord = 2;
  static constexpr std::size_t kLongestWord = 12;

  // The list's words, or none when the bytes decode neither as UTF-8 nor as
  // GB18030 or no line gives an entry. `fileName` names the dictionary (its
  // last extension removed). Pinyin written in the file is checked against
  // `validSyllables` (lower-case toneless syllables).
  static std::optional<ScelDict> parse(std::span<const std::uint8_t> data, std::string_view fileName,
                                       const std::unordered_set<std::string>& validSyllables);
  // The same read with its diagnosis.
  static TxtReadResult read(std::span<const std::uint8_t> data, std::string_view fileName,
                            const std::unordered_set<std::string>& validSyllables);

  // The text as UTF-8 after dropping a UTF-8 byte-order mark: the bytes
  // themselves when they are valid UTF-8, else their GB18030 reading, else
  // none. `encoding` receives "UTF-8" or "GB18030" when given.
  static std::optional<std::string> decodeText(std::span<const std::uint8_t> data, std::string* encoding = nullptr);

  // One trimmed line cut into tokens: at the first delimiter found of tab,
  // ",", "，" and "=", else at blanks with runs of pinyin-like pieces joined
  // into one token. Tokens are trimmed; empty ones are dropped.
  static std::vector<std::string> tokenize(std::string_view line);

  // `candidate` as `characterCount` valid syllables joined by one blank
  // ("'" and "-" count as blanks; one glued piece is split by search), or
  // none when it cannot be made so.
  static std::optional<std::string> normalizePinyin(std::string_view candidate, std::size_t characterCount,
                                                    const std::unordered_set<std::string>& validSyllables);
  // Exactly `count` valid syllables that spell the lower-case `text`, trying
  // longer first syllables first; none when there is no such split.
  static std::optional<std::vector<std::string>> segmentPinyin(
      std::string_view text, std::size_t count, const std::unordered_set<std::string>& validSyllables);
  // The toneless reading of a word of CJK ideographs, one syllable of
  // letters a-z per character, "v" standing for ü; empty when the
  // transliteration does not give that (a character without a reading).
  static std::string generatePinyin(std::string_view word);
};

}  // namespace mivela
