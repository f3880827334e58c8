#include "mivela/pinyin/SyllableOption.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PinyinTestSupport.h"
#include "mivela/pinyin/PinyinCorrectionEngine.h"

namespace mivela {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

constexpr auto kStandard = PinyinSegmentSource::standard;
constexpr auto kFuzzy = PinyinSegmentSource::fuzzy;
constexpr auto kCorrected = PinyinSegmentSource::corrected;

class SyllableOptionTest : public ::testing::Test {
 protected:
  void enableFuzzy(std::initializer_list<const char*> keys) {
    for (const char* key : keys) settings_->setBool(key, true);
    engine_->reloadSettings();
  }

  std::vector<SyllableOption> options(std::string_view substring, bool autoCorrect, bool keyboardCorrect) {
    return segmentOptions(substring, *test::shippedValidator(), *engine_,
                          {.isAutoCorrectEnabled = autoCorrect, .isKeyboardCorrectEnabled = keyboardCorrect});
  }

  std::shared_ptr<test::MemorySettings> settings_ = std::make_shared<test::MemorySettings>();
  std::shared_ptr<PinyinCorrectionEngine> engine_ =
      PinyinCorrectionEngine::create(test::shippedValidator(), settings_, nullptr);
};

TEST_F(SyllableOptionTest, OffersWithTheirCosts) {
  struct Case {
    const char* substring;
    bool autoCorrect;
    bool keyboardCorrect;
    std::vector<SyllableOption> expected;
  };
  const std::vector<Case> cases{
      // A syllable gets itself only, whatever the switches.
      {"hao", true, true, {{"hao", 0.0, kStandard}}},
      {"ha", true, true, {{"ha", 0.0, kStandard}}},
      {"a", true, true, {{"a", 0.0, kStandard}}},
      // One letter, or two consonants, get no corrections.
      {"b", true, true, {}},
      {"hk", true, true, {}},
      // Two letters with a vowel get neighbours and the typo rules, no edits.
      {"ua", true, true, {{"ya", 6.0, kCorrected}}},
      {"ro", true, false, {{"rou", 6.0, kCorrected}}},
      {"ro", false, false, {}},
      // Edits are not switched by the settings.
      {"zhog", false, false, {{"zhong", 8.0, kCorrected}}},
      {"hhao", false, false, {{"hao", 8.0, kCorrected}}},
      {"hoa", false, false, {{"hao", 8.0, kCorrected}}},
      // The first letter is never swapped, so "ohu" is not read as "hou".
      {"ohu", true, true, {}},
      // Keyboard neighbours at 6.0 next to a missing "i" at 8.0.
      {"jao", false, true, {{"hao", 6.0, kCorrected}, {"kao", 6.0, kCorrected}, {"jiao", 8.0, kCorrected}}},
      {"jao", false, false, {{"jiao", 8.0, kCorrected}}},
      // A text offered at 6.0 and again by a swap at 8.0 keeps 6.0.
      {"zah", true, false, {{"zha", 6.0, kCorrected}}},
      {"zah", false, false, {{"zha", 8.0, kCorrected}}},
      {"hzang", true, false, {{"zhang", 6.0, kCorrected}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.substring) + (c.autoCorrect ? " auto" : "") + (c.keyboardCorrect ? " keyboard" : ""));
    EXPECT_THAT(options(c.substring, c.autoCorrect, c.keyboardCorrect), UnorderedElementsAreArray(c.expected));
  }
}

TEST_F(SyllableOptionTest, FuzzyAlternativesCostThree) {
  enableFuzzy({"fuzzy_zh_z", "fuzzy_ang_an"});
  EXPECT_THAT(options("zhang", false, false), UnorderedElementsAreArray(std::vector<SyllableOption>{
                                                  {"zhang", 0.0, kStandard},
                                                  {"zang", 3.0, kFuzzy},
                                                  {"zhan", 3.0, kFuzzy}}));
  // A bare initial is an acceptable alternative but no syllable, so no option.
  EXPECT_THAT(options("z", false, false), IsEmpty());
  // A valid substring gets its fuzzy alternatives but no corrections, even
  // with both switches on.
  EXPECT_THAT(options("zan", true, true), UnorderedElementsAreArray(std::vector<SyllableOption>{
                                              {"zan", 0.0, kStandard},
                                              {"zhan", 3.0, kFuzzy},
                                              {"zang", 3.0, kFuzzy}}));
}

}  // namespace
}  // namespace mivela
