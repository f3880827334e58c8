#pragma once
// How failure messages of the dictionary readers' tests print a word.

#include <ostream>

#include "mivela/lexicon/ScelWord.h"

namespace mivela {

inline void PrintTo(const ScelWord& w, std::ostream* out) {
  *out << "{\"" << w.word << "\", \"" << w.pinyin << "\", " << w.frequency << "}";
}

}  // namespace mivela
