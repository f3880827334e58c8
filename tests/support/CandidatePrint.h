#pragma once
// How failure messages print a candidate: one definition for every test
// program (GoogleTest finds it by argument-dependent lookup).

#include <ostream>
#include <string>

#include "mivela/core/Candidate.h"

namespace mivela {

inline void PrintTo(const Candidate& c, std::ostream* out) {
  *out << "{id " << (c.id ? std::to_string(*c.id) : "none") << ", \"" << c.text << "\", \"" << c.pinyin
       << "\", freq " << c.frequency << ", updated " << c.updatedAt << ", matched " << c.matchedLength
       << (c.isEnglish ? ", English}" : "}");
}

}  // namespace mivela
