#pragma once
// A phrase the user added to the vocabulary. A plain value built by the
// lexicon repository for the vocabulary pages; safe to copy between threads.

#include <cstdint>
#include <optional>
#include <string>

namespace mivela {

struct CommonPhrase {
  std::string englishText = {};
  std::string chineseText = {};  // empty when none
  std::optional<std::int64_t> recordId = {};  // learning_table id of the phrase
};

}  // namespace mivela
