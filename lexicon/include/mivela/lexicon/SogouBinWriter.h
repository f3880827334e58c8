#pragma once
// Writer of Sogou user-dictionary backups (".bin") in both layouts, the
// inverse of SogouBinParser's layout readers, scrambling included. Made for
// tests and the fuzz corpus: it reports where it put each part so a test can
// damage one field on purpose. Pure; any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "mivela/lexicon/SogouBinParser.h"

namespace mivela {

class SogouBinWriter {
 public:
  using Pair = SogouBinParser::Pair;
  using Bytes = std::vector<std::uint8_t>;

  // "SGPU", 8 bytes of zeros, then one record per pair. None when a word is
  // not 1 to 24 UTF-16 units (or not valid UTF-8), or a frequency is not
  // 0...65535.
  static std::optional<Bytes> writeCompact(const std::vector<Pair>& pairs);

  struct SectionedOptions {
    // Flags of the first field descriptor (bits 0x10, 0x60, 0x8F and 0x40
    // change the record sizes as the reader computes them).
    std::uint16_t flags = 0;
    // Its key and value field type codes. The value record puts the text
    // offset at +0, the frequency at +4 and the scramble value at +12 and
    // needs room for its link after those: at least 18 bytes.
    std::vector<std::uint16_t> keyCodes = {0};
    std::vector<std::uint16_t> valueCodes = {0, 3, 3, 8, 3, 3};
    std::uint32_t k1 = 0x5A3C1B2D;
    std::uint32_t k2 = 0x00C0FFEE;
    // Value records per chain (the last chain may be shorter), and chains
    // per index slot (0: spread over the 500 slots).
    std::uint32_t chainLength = 3;
    std::uint32_t chainsPerSlot = 0;
  };

  // Where the parts of a sectioned file lie, as absolute byte offsets.
  struct SectionedFile {
    Bytes bytes;
    std::uint64_t dataHeader = 0;     // P0
    std::uint64_t areaHeaders = 0;    // P0 + 24: list 1, list 2, list 3
    std::uint64_t base = 0;           // B
    std::uint64_t slots = 0;          // A1 - 4000
    std::uint64_t keyArea = 0;        // A1
    std::uint64_t valueArea = 0;      // A2
    std::uint64_t textArea = 0;       // A3
    std::uint64_t keySize = 0;        // g
    std::uint64_t valueSize = 0;      // s
    std::vector<std::uint64_t> records;  // each pair's value record, in pair order
  };

  // The pairs in chains behind key entries behind the index slots, read back
  // in the given order. None when a word is longer than the reader accepts,
  // a frequency is not 0...65535, a type code is above 15 or the value record
  // has no room for its fields.
  static std::optional<SectionedFile> writeSectioned(const std::vector<Pair>& pairs, SectionedOptions options);
  static std::optional<SectionedFile> writeSectioned(const std::vector<Pair>& pairs) {
    return writeSectioned(pairs, SectionedOptions{});
  }
};

}  // namespace mivela
