#pragma once
// An English word or sentence linked to a Chinese word, with everything the
// learning and word-detail views show. A plain value built by the lexicon
// repository; safe to copy between threads.

#include <cstdint>
#include <string>

namespace mivela {

struct LearningRecord {
  std::int64_t id = 0;    // learning_table id; 0 when the word has no learning row yet
  std::int64_t cnId = 0;  // chinese_table id; 0 when none
  std::int64_t enId = 0;  // english_table id, or the sentence id of a sentence record
  std::string englishWord = {};
  std::string chineseWord = {};  // in the current output form; empty when none
  std::string pos = {};
  std::string meaning = {};
  std::string ipa = {};
  std::string example = {};
  std::string exampleCn = {};
  std::int64_t frequency = 0;
  std::int64_t count = 0;
  std::string lastUsedDate = {};  // "yyyy-MM-dd"; empty when never used
  std::string categoryType = {};  // the English entry's word list, or "sentence"
  std::int64_t groupNum = 0;
  bool favorite = false;
  std::int64_t rank = 0;
  std::string remindData = {};
  std::string mark = {};
  std::string photoIdentifier = {};
  std::string photoPath = {};

  // "<enId>-<englishWord>", the row identity in learning-record lists.
  std::string uniqueKey() const { return std::to_string(enId) + "-" + englishWord; }

  friend bool operator==(const LearningRecord&, const LearningRecord&) = default;
};

}  // namespace mivela
