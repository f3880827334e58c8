// The shared records of core are exercised here, beside the repository that
// builds them.
#include <gtest/gtest.h>

#include <unordered_set>

#include "mivela/core/Candidate.h"
#include "mivela/core/HistoryWord.h"
#include "mivela/core/InputMode.h"
#include "mivela/core/LearningRecord.h"

namespace mivela {
namespace {

// Matching is exact: another case, an underscore, a trailing blank or an empty string gives no
// mode, and nothing is trimmed or folded.
TEST(SharedRecordsTest, InputModeParsesOnlyExactRawValues) {
  EXPECT_EQ(inputModeFromRawValue("chinese"), InputMode::chinese);
  EXPECT_EQ(inputModeFromRawValue("chinesePreview"), InputMode::chinesePreview);
  for (const char* raw : {"Chinese", "chinese_preview", "chinesepreview", "", "chinese "}) {
    EXPECT_FALSE(inputModeFromRawValue(raw).has_value()) << raw;
  }
  // The round trip covers the modes in kAllInputModes, so a raw value changed on one side only
  // shows up here.
  for (InputMode mode : kAllInputModes) EXPECT_EQ(inputModeFromRawValue(rawValue(mode)), mode);
}

TEST(SharedRecordsTest, CandidateEqualityAndHashCoverEveryField) {
  const Candidate base{.id = 7, .text = "中国", .pinyin = "zhong guo", .frequency = 10, .updatedAt = 5};
  // Each variant differs from base in a single field, so a field missing from the comparison makes
  // exactly its own variant fail.
  std::vector<Candidate> variants(7, base);
  variants[0].id = std::nullopt;
  variants[1].text = "中過";
  variants[2].pinyin = "zhong";
  variants[3].frequency = 11;
  variants[4].updatedAt = 6;
  variants[5].matchedLength = 2;
  variants[6].isEnglish = true;
  std::unordered_set<Candidate> set{base};
  for (const auto& variant : variants) {
    EXPECT_NE(variant, base);
    EXPECT_FALSE(set.contains(variant));
  }
  Candidate copy = base;
  EXPECT_EQ(copy, base);
  // The lookup succeeds only if equal candidates also hash alike.
  EXPECT_TRUE(set.contains(copy));
  // An absent id equals only an absent id, whatever id 0 would be.
  EXPECT_NE((Candidate{.id = 0}), (Candidate{.id = std::nullopt}));
}

TEST(SharedRecordsTest, LearningRecordUniqueKey) {
  // The outer parentheses are needed, since the preprocessor would split the macro's arguments at
  // the comma inside the braces.
  EXPECT_EQ((LearningRecord{.enId = 42, .englishWord = "apple"}).uniqueKey(), "42-apple");
  EXPECT_EQ(LearningRecord{}.uniqueKey(), "0-");
  // Fields outside the unique key still count for equality.
  EXPECT_NE((LearningRecord{.photoPath = "/a"}), LearningRecord{});
  EXPECT_NE((HistoryWord{.englishTotalCount = 1}), HistoryWord{});
}

}  // namespace
}  // namespace mivela
