#pragma once
// Writer of Sogou cell dictionaries (".scel"), the inverse of SCELParser:
// whole dictionaries for the data build, and hand-laid files (any syllable
// table, any group) for tests. Any thread; an instance is used by one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/lexicon/ScelDict.h"

namespace mivela {

class ScelWriter {
 public:
  struct Options {
    std::uint8_t formatByte = 0x44;  // byte 4 of the signature: 0x44 or 0x45
    // Bytes of each word's extension block; the first two hold the frequency
    // (clamped to 65535), the rest are zeros. Below 2 no frequency is written.
    std::uint16_t extensionLength = 10;
  };

  struct Record {
    std::string word;
    std::vector<std::uint8_t> extension;
  };

  // The whole dictionary: one table of the syllables used (sorted, indexes
  // from 0) and one group per distinct reading, in order of first appearance.
  // None when a text does not fit its length field or is not valid UTF-8, or
  // when there are more than 65536 distinct syllables.
  static std::optional<std::vector<std::uint8_t>> write(const ScelDict& dict, Options options);
  static std::optional<std::vector<std::uint8_t>> write(const ScelDict& dict) { return write(dict, Options{}); }

  // A record whose extension holds `frequency` in `extensionLength` bytes.
  static Record record(std::string word, std::int64_t frequency, std::uint16_t extensionLength = 10);

  // Hand-laid files. Each adder returns false (and adds nothing) when a text
  // is not valid UTF-8 or does not fit its 16-bit length field.
  explicit ScelWriter(std::uint8_t formatByte = 0x44);
  // Header texts longer than their fields are cut at a character boundary.
  bool setTexts(std::string_view name, std::string_view category, std::string_view description,
                std::string_view example);
  bool addSyllable(std::uint16_t index, std::string_view text);
  bool addGroup(const std::vector<std::uint16_t>& syllableIndexes, const std::vector<Record>& records);
  std::vector<std::uint8_t> bytes() const;

 private:
  std::uint8_t formatByte_;
  std::vector<std::uint8_t> header_;
  std::uint32_t syllableCount_ = 0;
  std::vector<std::uint8_t> syllableTable_;
  std::vector<std::uint8_t> groups_;
};

}  // namespace mivela
