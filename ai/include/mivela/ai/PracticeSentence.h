#pragma once
// A practice sentence the model wrote for a passage: the sentence, its
// translation, its located chunks and what it shares with the passage. A
// plain value; any thread.

#include <string>
#include <vector>

#include "mivela/ai/PassageAnalysis.h"

namespace mivela {

struct PracticeSentence {
  // Trimmed, never empty.
  std::string english = {};
  std::string meaning = {};
  // Spans count UTF-16 units of `english`; at most 16.
  std::vector<PassageAnalysis::Chunk> chunks = {};
  std::string sameAs = {};

  bool operator==(const PracticeSentence&) const = default;
};

}  // namespace mivela
