#pragma once
// The result of every lexicon file reader: the dictionary's descriptive texts
// and its words in file order. Consumed by the migrator's dictionary step and
// the repository's bulk import. A plain value, safe to copy between threads.

#include <string>
#include <vector>

#include "mivela/lexicon/ScelWord.h"

namespace mivela {

struct ScelDict {
  std::string name = {};
  std::string category = {};
  std::string description = {};
  // Sample words.
  std::string example = {};
  std::vector<ScelWord> words = {};

  friend bool operator==(const ScelDict&, const ScelDict&) = default;
};

}  // namespace mivela
