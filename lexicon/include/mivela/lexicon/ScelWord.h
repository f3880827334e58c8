#pragma once
// One entry read from a lexicon file (cell dictionary, binary dictionary or
// plain word list): a word, its reading and its weight. A plain value, safe to
// copy between threads.

#include <cstdint>
#include <string>

namespace mivela {

struct ScelWord {
  std::string word = {};
  // Lower-case toneless syllables separated by one blank.
  std::string pinyin = {};
  std::int64_t frequency = 0;

  friend bool operator==(const ScelWord&, const ScelWord&) = default;
};

}  // namespace mivela
