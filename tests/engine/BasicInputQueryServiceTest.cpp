// The plain candidate generator: conversion, segmentation and the Chinese
// words of fully spelled readings from a fixture lexicon.

#include "mivela/engine/BasicInputQueryService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/pinyin/DoublePinyinConverter.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/UserDefaults.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using ::testing::ElementsAre;

// Members are built in declaration order, and the order carries dependencies: the fixture needs
// the directory, the repository's lambda reads path through this, and the service is handed a
// pointer to the repository. Keep each one below what it uses. Destruction runs the other way, so
// the service goes first.
class BasicInputQueryServiceTest : public ::testing::Test {
 protected:
  // The more frequent 拟好 is added after 你好, so sorting by frequency gives a different order from
  // insertion. 你 has the highest frequency of all but only the reading "ni", so it must not turn
  // up for "nihao".
  BasicInputQueryServiceTest() {
    fixture.addChinese({.word = "你好", .pinyin = "ni hao", .frequency = 10});
    fixture.addChinese({.word = "拟好", .pinyin = "ni hao", .frequency = 50});
    fixture.addChinese({.word = "你", .pinyin = "ni", .frequency = 90});
  }

  // Segments first and feeds those readings to the lookup, then joins text and matched length, so
  // "拟好/5" means that five letters of the input were used.
  std::vector<std::string> query(std::string_view input) {
    const auto readings = service.segment(input);
    std::vector<std::string> words;
    for (const auto& candidate : service.queryCandidates(input, readings, InputMode::chinese, std::nullopt, input).candidates) {
      words.push_back(candidate.text + "/" + std::to_string(candidate.matchedLength));
    }
    return words;
  }

  test::TempDir dir;
  test::LexiconFixture fixture{dir / "keyboard.db"};
  std::string path = fixture.path();
  PinyinRepository repository{PinyinRepositoryOptions{
      .databasePath = [this](bool) { return ResolvedDatabasePath{.path = path}; },
      .connectInBackground = false,
  }};
  std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
  // The validator knows just these four syllables, so an input has readings only if it can be
  // built from them, as "nihao" can from "ni" and "hao".
  BasicInputQueryService service{
      PinyinSegmentValidator::create(
          std::make_shared<const PinyinValidator>(PinyinValidator::withSyllables({"ni", "hao", "zhong", "guo"})),
          nullptr, nullptr, nullptr),
      &repository, defaults};
};

TEST_F(BasicInputQueryServiceTest, FindsTheWordsOfFullySpelledReadingsMostFrequentFirst) {
  std::vector<std::string> exact;
  // The callback appends, so exact is checked before the next query could add to it. It also holds
  // a reference to a local, while the service lives in the fixture: no query may run after this
  // test body ends.
  service.onExactPinyinMatch = [&](const std::vector<Candidate>& candidates, const std::optional<TranslationLists>&) {
    for (const auto& candidate : candidates) exact.push_back(candidate.text);
  };
  EXPECT_THAT(query("nihao"), ElementsAre("拟好/5", "你好/5"));
  EXPECT_THAT(exact, ElementsAre("拟好", "你好"));
  EXPECT_THAT(query("ni|hao"), ElementsAre("拟好/5", "你好/5")) << "the separator is not a letter";

  // The same input gave two words above, so the empty result comes from the switch, which takes
  // effect on the next query without rebuilding the service.
  service.isChineseLookupEnabled = false;
  EXPECT_TRUE(query("nihao").empty());
}

TEST_F(BasicInputQueryServiceTest, NoReadingsGiveAnEmptyListWithTranslations) {
  const auto result = service.queryCandidates("", {}, InputMode::chinese, std::nullopt, std::nullopt);
  EXPECT_TRUE(result.candidates.empty());
  // Translations are present but empty here, which differs from nullopt. The ASSERT stops the test
  // before the dereference below if they are missing.
  ASSERT_TRUE(result.translations);
  EXPECT_TRUE(result.translations->empty());
  EXPECT_TRUE(service.segment("").empty());
}

TEST_F(BasicInputQueryServiceTest, SchemeIsStoredAndConvertsWhenDoublePinyinIsOn) {
  EXPECT_EQ(service.convertDoublePinyin("nihk"), "nihk") << "double pinyin is off";
  service.isDoublePinyinEnabled = true;
  service.setScheme(DoublePinyinScheme::abc);
  EXPECT_EQ(defaults->stringForKey(KeyboardSettingsKeys::doublePinyinScheme), "abc");
  // The expected text comes from the converter itself, so this checks that the service hands the
  // input to the abc scheme, not what that scheme produces.
  EXPECT_EQ(service.convertDoublePinyin("nihk"), doublePinyinConverter(DoublePinyinScheme::abc).convert("nihk"));
  // Double pinyin stays switched on, so the unchanged text shows that forced English mode takes
  // precedence over it.
  service.forcedEnglishMode = true;
  EXPECT_EQ(service.convertDoublePinyin("nihk"), "nihk");
}

}  // namespace
}  // namespace mivela
