#pragma once
// One pinyin unit of a sentence composition: a full syllable or abbreviation
// letters as typed, with the number of raw input characters it stands for.
// A plain value; built and searched on the query queue
// "com.mivela.keyboard.query", owned by whoever builds the units.

#include <cstdint>
#include <string>

namespace mivela {

struct ComposeUnit {
  // Lower case: a syllable ("hao") or abbreviation letters ("h", "zh", "wxh").
  std::string text;
  // A full syllable; false for an abbreviation.
  bool isFull = true;
  // Characters of the raw input the unit covers.
  std::int64_t rawLength = 0;

  friend bool operator==(const ComposeUnit&, const ComposeUnit&) = default;
};

}  // namespace mivela
