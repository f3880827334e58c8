#pragma once
// Reader of Sogou user-dictionary backups (".bin"), in the compact "SGPU"
// layout and in the sectioned one. Reads the (word, frequency) pairs and
// passes them through TxtLexiconParser, so pinyin, checks, de-duplication and
// frequency scaling are those of a word-list import. Pure and stateless; any
// thread. Used by the lexicon import page of the host application. The
// layouts are described in lexicon/src/SogouBinParser.md.

#include <array>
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

enum class SogouBinLayout {
  compact,    // starts with "SGPU"
  sectioned,  // anything else
};

class SogouBinParser {
 public:
  SogouBinParser() = delete;

  // One area descriptor of the sectioned layout; `offset` counts from the
  // data base.
  struct Header {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t used = 0;  // records in use
  };

  // Why a sectioned file was refused: a read outside the data or a failed
  // layout test, and the offset concerned (0 for tests of whole values).
  struct Failure {
    std::string reason;
    std::uint64_t offset = 0;
  };

  struct Pair {
    std::string word;
    std::int64_t frequency = 0;

    friend bool operator==(const Pair&, const Pair&) = default;
  };

  // Everything the layout reader found.
  struct Pairs {
    SogouBinLayout layout = SogouBinLayout::compact;
    // The pairs in reading order; empty after a failure.
    std::vector<Pair> pairs;
    // Set when a sectioned file was refused as a whole.
    std::optional<Failure> failure;
    // Word records left out: text outside the data, longer than any word the
    // word-list rules accept, or holding a line break or tab.
    std::size_t skippedRecords = 0;
  };

  // A whole read, for callers that report a rejected or damaged file.
  struct Result {
    std::optional<ScelDict> dictionary;
    SogouBinLayout layout = SogouBinLayout::compact;
    std::optional<Failure> failure;
    std::size_t pairCount = 0;
    std::size_t skippedRecords = 0;

    // One line for a log or an error message.
    std::string describe() const;
  };

  // Widths in bytes of the field type codes 0...15; a code above 15 is a
  // layout error.
  static constexpr std::array<std::uint8_t, 16> kFieldWidths = {4, 1, 1, 2, 1, 2, 2, 4, 4, 8, 4, 4, 4, 0, 0, 0};
  // Index slots before the first key area: 500 of 8 bytes.
  static constexpr std::uint32_t kSlotCount = 500;
  static constexpr std::uint32_t kSlotTableBytes = kSlotCount * 8;
  // The compact layout's words are 2 to 48 bytes of UTF-16.
  static constexpr std::uint16_t kCompactShortestWord = 2;
  static constexpr std::uint16_t kCompactLongestWord = 48;
  // Longer word texts are skipped unread: no word list accepts them.
  static constexpr std::uint32_t kLongestWordUnits = 64;

  // The dictionary (named after `fileName`, category "TXT"), or none when a
  // sectioned file is refused, no pair is found or the word-list reader keeps
  // no word. Pinyin is generated; `validSyllables` is the word-list reader's
  // set.
  static std::optional<ScelDict> parse(std::span<const std::uint8_t> data, std::string_view fileName,
                                       const std::unordered_set<std::string>& validSyllables);
  // The same read with its diagnosis.
  static Result read(std::span<const std::uint8_t> data, std::string_view fileName,
                     const std::unordered_set<std::string>& validSyllables);

  // The pairs of either layout. Never throws.
  static Pairs readPairs(std::span<const std::uint8_t> data);
  // The word list handed to the word-list reader: "word<TAB>frequency" lines
  // joined by "\n", without a break after the last.
  static std::string wordList(const std::vector<Pair>& pairs);
};

}  // namespace mivela
