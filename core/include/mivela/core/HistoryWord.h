#pragma once
// One entry of the word history: an English word with its linked Chinese
// word and the user's marks on it. A plain value built by the lexicon
// repository and shown by the history pages; safe to copy between threads.

#include <cstdint>
#include <string>

namespace mivela {

struct HistoryWord {
  std::int64_t cnId = 0;  // chinese_table id of the linked word; 0 when none
  std::int64_t enId = 0;  // english_table id
  std::string englishWord = {};
  // The linked Chinese word in the current output form, else the English
  // word's meaning, else empty.
  std::string chineseWord = {};
  std::int64_t count = 0;
  std::string lastUsedDate = {};  // "yyyy-MM-dd"; may be empty when only a reminder is set
  std::int64_t updatedAt = 0;
  bool favorite = false;
  std::int64_t rank = 0;   // 0 when never set
  std::string remindData = {};  // "yyyy-MM-dd" or empty
  std::int64_t chineseTotalCount = 0;
  std::int64_t englishTotalCount = 0;

  friend bool operator==(const HistoryWord&, const HistoryWord&) = default;
};

}  // namespace mivela
