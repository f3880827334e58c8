#pragma once
// Reader of Sogou cell dictionaries (".scel"): turns the bytes of a file into
// a ScelDict. Pure and stateless; any thread. Used by the lexicon import page
// and by the migrator's shipped-dictionary step. The layout is described in
// lexicon/src/SCELParser.md.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "mivela/lexicon/ScelDict.h"

namespace mivela {

enum class ScelReadStatus {
  complete,       // every byte was read as part of a whole record
  truncated,      // the data ends inside a record; the words before it were kept
  tooShort,       // fewer bytes than the signature: not a cell dictionary
  badSignature,   // not a cell dictionary
  headerTooShort, // the fixed header ends before the syllable table
};

// What a read found, for callers that report a damaged file.
struct ScelReadResult {
  // None when the bytes are not a cell dictionary (tooShort, badSignature,
  // headerTooShort).
  std::optional<ScelDict> dictionary;
  ScelReadStatus status = ScelReadStatus::complete;
  // truncated: offset of the first field that did not lie wholly inside the
  // data. Otherwise the number of bytes read.
  std::uint64_t stopOffset = 0;
  // Entries skipped because their word or their reading came out empty.
  std::size_t skippedEntries = 0;

  // One line for a log or an error message, naming the defect and offset.
  std::string describe() const;
};

class SCELParser {
 public:
  // Offsets of the fixed header.
  static constexpr std::size_t kSignatureLength = 12;
  static constexpr std::size_t kNameOffset = 0x130;
  static constexpr std::size_t kCategoryOffset = 0x338;
  static constexpr std::size_t kDescriptionOffset = 0x540;
  static constexpr std::size_t kExampleOffset = 0xD40;
  static constexpr std::size_t kSyllableCountOffset = 0x1540;
  static constexpr std::size_t kSyllableTableOffset = 0x1544;

  // The dictionary, or none when the bytes are not a cell dictionary. A file
  // cut short gives the words before the cut; an empty word list is valid.
  static std::optional<ScelDict> parse(std::span<const std::uint8_t> data);
  // The same read with its diagnosis.
  static ScelReadResult read(std::span<const std::uint8_t> data);
};

}  // namespace mivela
