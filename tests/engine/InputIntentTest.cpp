#include "mivela/engine/InputIntent.h"

#include <gtest/gtest.h>

#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {
namespace {

TEST(InputIntentTest, EvidenceLocksEnglishThenChinese) {
  InputIntent intent;
  intent.update("hello", /*englishMatched=*/true, /*chineseMatched=*/false, /*exact=*/false, /*move=*/true, false);
  EXPECT_EQ(intent.englishEvidenceCount, 4);
  EXPECT_EQ(intent.chineseEvidenceCount, 0);
  EXPECT_EQ(intent.currentIntentState, InputIntentState::lockedEnglish);
  EXPECT_TRUE(intent.isEnglishMode);

  intent.update("nihao", false, true, true, true, false);
  EXPECT_EQ(intent.englishEvidenceCount, 3);
  EXPECT_EQ(intent.chineseEvidenceCount, 6);
  EXPECT_EQ(intent.currentIntentState, InputIntentState::lockedChinese);
  EXPECT_FALSE(intent.isEnglishMode);
  EXPECT_TRUE(intent.hasEnglishEverMatched);
  EXPECT_TRUE(intent.hasChineseEverMatched);

  // From lockedChinese, a difference of 3 locks English in the same call.
  intent.englishEvidenceCount = 7;
  intent.chineseEvidenceCount = 5;
  intent.update("xyz", false, false, false, true, false);  // E 6 + 1, C 4
  EXPECT_EQ(intent.currentIntentState, InputIntentState::lockedEnglish);
  EXPECT_TRUE(intent.isEnglishMode);
}

TEST(InputIntentTest, LeaningStatesKeepTheMode) {
  InputIntent intent;
  intent.isEnglishMode = true;
  intent.chineseEvidenceCount = 3;
  intent.update("ab1", false, false, true, true, false);  // C 2 + 2 = 4, E 0: d = -4
  EXPECT_EQ(intent.currentIntentState, InputIntentState::lockedChinese);

  intent = InputIntent{};
  intent.isEnglishMode = true;
  intent.englishEvidenceCount = 2;
  intent.update("ab1", false, false, true, true, false);  // E 1, C 2: d = -1
  EXPECT_EQ(intent.currentIntentState, InputIntentState::unknown);
  EXPECT_TRUE(intent.isEnglishMode);

  intent = InputIntent{};
  intent.englishEvidenceCount = 3;
  intent.update("ab1", false, false, false, true, false);  // E 2, C 0: d = 2
  EXPECT_EQ(intent.currentIntentState, InputIntentState::leaningEnglish);
  EXPECT_FALSE(intent.isEnglishMode);

  intent.update("ab1", false, false, true, true, false);  // E 1, C 2... d = -1
  intent.update("ab1", false, false, true, true, false);  // E 0, C 1 + 2 = 3: d = -3
  EXPECT_EQ(intent.currentIntentState, InputIntentState::lockedChinese);
  intent.chineseEvidenceCount = 1;
  intent.update("ab1", false, false, true, true, false);  // C 0 + 2: d = -2
  EXPECT_EQ(intent.currentIntentState, InputIntentState::leaningChinese);
}

TEST(InputIntentTest, CountersDecayAndTheLetterTestWeighs) {
  InputIntent intent;
  for (int i = 0; i < 10; ++i) intent.update("xqz", false, false, false, true, false);
  EXPECT_EQ(intent.englishEvidenceCount, 1);
  EXPECT_EQ(intent.currentIntentState, InputIntentState::unknown);

  // Right after an English commit a match weighs 5.
  intent.reset();
  intent.update("hello", true, false, false, true, /*lastCommittedWasEnglish=*/true);
  EXPECT_EQ(intent.englishEvidenceCount, 6);

  // Letters with a digit and an exact reading: +2, not +3; without an exact
  // reading nothing. Non-ASCII letters and the empty input count as letters.
  const struct {
    const char* input;
    bool exact;
    std::int64_t english;
    std::int64_t chinese;
  } cases[] = {{"ni3", true, 0, 2}, {"ni3", false, 0, 0}, {"lüe", true, 0, 3}, {"né", false, 1, 0}, {"", false, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    InputIntent fresh;
    fresh.update(c.input, false, false, c.exact, true, false);
    EXPECT_EQ(fresh.englishEvidenceCount, c.english);
    EXPECT_EQ(fresh.chineseEvidenceCount, c.chinese);
  }
}

TEST(InputIntentTest, WithoutPermissionOnlyTheCountersMove) {
  InputIntent intent;
  intent.currentIntentState = InputIntentState::lockedChinese;
  intent.update("hello", true, false, false, /*moveState=*/false, false);
  EXPECT_EQ(intent.englishEvidenceCount, 4);
  EXPECT_EQ(intent.currentIntentState, InputIntentState::lockedChinese);
  EXPECT_FALSE(intent.isEnglishMode);
}

TEST(InputIntentTest, NonSyllablePartsOfSeparatedInput) {
  const auto syllables = PinyinValidator::withSyllables({"ni", "hao", "wo", "men", "a"});
  const struct {
    const char* input;
    bool expected;
  } cases[] = {
      {"ni|hao", false},          // "hao" may be unfinished and is not judged
      {"hello", true},            // a single part is always judged
      {"ni'", false},             // ends with a separator: "ni" is judged, and valid
      {"hel|ni", true},           //
      {"ni|hel", false},          // the unfinished last part is dropped
      {"ni\u2019hel\u2018", true},  // curly quotes separate too; the trailing one keeps "hel"
      {"NI HAO wo", false},       //
      {"", false},
      {"|'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(InputIntent::hasNonSyllablePart(c.input, syllables), c.expected);
  }
  EXPECT_TRUE(InputIntent::hasNonSyllablePart("ni|hao", PinyinValidator::withSyllables({})));
}

}  // namespace
}  // namespace mivela
