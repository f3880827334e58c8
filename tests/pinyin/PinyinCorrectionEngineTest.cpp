/*
 * Exercises the rules that turn one typed syllable into likely intended ones: fuzzy sound pairs, a
 * misplaced "h", an unfinished or broken final, and neighbouring keys. Settings live in an
 * in-memory store that the engine rereads on reloadSettings() or when a posted change is run by
 * the main queue, so writing to the store alone changes no answer. Creation also seeds the fuzzy
 * keys once per store, so tests that need a rule on create the engine first, then set the key,
 * then reload.
 */
#include "mivela/pinyin/PinyinCorrectionEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "PinyinTestSupport.h"
#include "mivela/platform/MainQueue.h"

namespace mivela {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

class PinyinCorrectionEngineTest : public ::testing::Test {
 protected:
  // The engine has to exist before the keys are set: the first creation on a store writes each
  // fuzzy key as off and would overwrite them. A second call in the same test shares settings_, so
  // keys turned on by an earlier call stay on. A null validator means the shipped syllables.
  std::shared_ptr<PinyinCorrectionEngine> engineWith(std::initializer_list<const char*> fuzzyKeys,
                                                     std::shared_ptr<const PinyinValidator> validator = nullptr) {
    auto engine = PinyinCorrectionEngine::create(validator ? validator : test::shippedValidator(), settings_, nullptr);
    for (const char* key : fuzzyKeys) settings_->setBool(key, true);
    engine->reloadSettings();
    return engine;
  }

  std::shared_ptr<test::MemorySettings> settings_ = std::make_shared<test::MemorySettings>();
};

TEST_F(PinyinCorrectionEngineTest, FuzzyAlternativesPerRule) {
  struct Case {
    std::vector<const char*> keys;
    const char* syllable;
    std::vector<std::string> alternatives;
  };
  const std::vector<Case> cases{
      {{}, "zhang", {}},
      {{"fuzzy_zh_z"}, "zhang", {"zang"}},
      {{"fuzzy_zh_z"}, "zang", {"zhang"}},
      {{"fuzzy_zh_z"}, "z", {"zh"}},
      {{"fuzzy_ch_c"}, "chi", {"ci"}},
      {{"fuzzy_sh_s"}, "s", {"sh"}},
      {{"fuzzy_l_n"}, "nv", {"lv"}},
      {{"fuzzy_l_r"}, "ru", {"lu"}},
      {{"fuzzy_r_n"}, "ren", {"nen"}},
      {{"fuzzy_f_h"}, "fei", {"hei"}},
      {{"fuzzy_g_k"}, "gu", {"ku"}},
      {{"fuzzy_q_c"}, "qi", {"ci"}},
      {{"fuzzy_q_c"}, "ci", {"qi"}},
      {{"fuzzy_q_c"}, "chi", {}},
      {{"fuzzy_ang_an"}, "nian", {"niang"}},
      {{"fuzzy_ang_an"}, "zhang", {"zhan"}},
      {{"fuzzy_eng_en"}, "hen", {"heng"}},
      {{"fuzzy_in_ing"}, "xing", {"xin"}},
      {{"fuzzy_uan_uang"}, "guan", {"guang"}},
      {{"fuzzy_e_i"}, "le", {"li"}},
      {{"fuzzy_e_i"}, "li", {"le"}},
      {{"fuzzy_ai_an"}, "mai", {"man"}},
      {{"fuzzy_ong_un"}, "chun", {"chong"}},
      {{"fuzzy_ong_eng"}, "zhong", {"zheng"}},
      {{"fuzzy_iong_un"}, "xiong", {"xun"}},
      {{"fuzzy_iong_un"}, "jun", {"jiong"}},
      {{"fuzzy_iong_un"}, "lun", {}},
      {{"fuzzy_fei_hui"}, "hui", {"fei"}},
      {{"fuzzy_hu_fu"}, "hu", {"fu"}},
      {{"fuzzy_hu_fu"}, "huo", {}},
      {{"fuzzy_wang_huang"}, "wang", {"huang"}},
      {{"fuzzy_v_u_conversion"}, "jve", {"jue"}},
      {{"fuzzy_v_u_conversion"}, "xvan", {"xuan"}},
      {{"fuzzy_v_u_conversion"}, "lv", {}},
      // Alternatives that are neither syllables nor bare initials are dropped.
      {{"fuzzy_zh_z"}, "zhua", {}},
      // Two rules giving the same alternative give it once.
      {{"fuzzy_ang_an", "fuzzy_ian_iang"}, "nian", {"niang"}},
      // Each rule works on the typed syllable, never on another rule's output.
      {{"fuzzy_zh_z", "fuzzy_ang_an"}, "zhang", {"zang", "zhan"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.syllable) + " with " + std::to_string(c.keys.size()) + " rules");
    // A fresh store per case. Seeding runs once per store, so with a shared one the rules of
    // earlier cases would stay on and add alternatives.
    settings_ = std::make_shared<test::MemorySettings>();
    auto engine = PinyinCorrectionEngine::create(test::shippedValidator(), settings_, nullptr);
    for (const char* key : c.keys) settings_->setBool(key, true);
    engine->reloadSettings();
    EXPECT_THAT(engine->correct(c.syllable), UnorderedElementsAreArray(c.alternatives));
  }
}

TEST_F(PinyinCorrectionEngineTest, NeverReturnsTheSyllableItselfOrDuplicates) {
  std::vector<const char*> all;
  // Only the pointer is kept, so this relies on each key being NUL-terminated text that outlives
  // the loop variable.
  for (const auto key : PinyinCorrectionEngine::fuzzyKeys()) all.push_back(key.data());
  ASSERT_EQ(all.size(), 25u);
  auto engine = engineWith({});
  for (const char* key : all) settings_->setBool(key, true);
  engine->reloadSettings();
  for (const char* syllable : {"zhang", "nian", "hu", "lun", "e", "ong"}) {
    const auto alternatives = engine->correct(syllable);
    std::set<std::string> distinct(alternatives.begin(), alternatives.end());
    EXPECT_EQ(distinct.size(), alternatives.size()) << syllable;
    EXPECT_FALSE(distinct.contains(syllable));
    EXPECT_FALSE(distinct.contains(""));
  }
}

TEST_F(PinyinCorrectionEngineTest, WithoutSyllablesOnlyInitialsAndSyllableExchangesRemain) {
  // No bundles means no known syllables. "hu" to "fu" and "z" to "zh" still pass, while "zang" and
  // "zhan" for "zhang" are dropped because no syllable list confirms them.
  auto empty = std::make_shared<const PinyinValidator>(std::vector<Bundle>{});
  auto engine = engineWith({"fuzzy_zh_z", "fuzzy_hu_fu", "fuzzy_ang_an", "fuzzy_v_u_conversion"}, empty);
  EXPECT_THAT(engine->correct("hu"), ElementsAre("fu"));
  EXPECT_THAT(engine->correct("z"), ElementsAre("zh"));
  EXPECT_THAT(engine->correct("zhang"), IsEmpty());
  EXPECT_THAT(engine->correct("jv"), IsEmpty());
  EXPECT_EQ(engine->correctMisplacedH("hzang"), std::nullopt);
  EXPECT_THAT(engine->keyboardNeighborAlternatives("hao"), IsEmpty());
}

TEST_F(PinyinCorrectionEngineTest, MisplacedH) {
  const auto engine = engineWith({});
  // The "h" is moved to follow the initial: "hzang" has it in front, "zah" at the end. The result
  // must be a syllable, so "zoh" gives nothing because "zho" is none.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
      {"hzang", "zhang"}, {"hcu", "chu"}, {"hsuang", "shuang"}, {"hzong", "zhong"}, {"zah", "zha"},
      {"sih", "shi"},     {"cuh", "chu"}, {"zhang", std::nullopt}, {"hzx", std::nullopt}, {"zoh", std::nullopt},
      // "zhei" is no syllable, so neither pattern gives a valid correction.
      {"hzei", std::nullopt}, {"", std::nullopt}};
  for (const auto& [typed, corrected] : cases) EXPECT_EQ(engine->correctMisplacedH(typed), corrected) << typed;
}

TEST_F(PinyinCorrectionEngineTest, FinalTypo) {
  const auto engine = engineWith({});
  // Three repairs appear here: "ro" gains a "u", "zhon" gains a "g", and "hng" gains the missing
  // vowel. Input that is already complete, such as "zhang", gives nothing.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
      {"ro", "rou"},  {"go", "gou"},    {"zhon", "zhong"}, {"ten", "teng"},       {"len", "leng"},
      {"hng", "hang"}, {"xng", "xing"}, {"zng", "zang"},  {"zhang", std::nullopt}, {"xon", std::nullopt},
      {"bo", std::nullopt}, {"ang", std::nullopt}, {"", std::nullopt}};
  for (const auto& [typed, corrected] : cases) EXPECT_EQ(engine->correctFinalTypo(typed), corrected) << typed;

  // "ong" is tried only when "ou" gives no syllable.
  const auto songOnly = std::make_shared<const PinyinValidator>(PinyinValidator::withSyllables({"song"}));
  EXPECT_EQ(engineWith({}, songOnly)->correctFinalTypo("so"), "song");
}

TEST_F(PinyinCorrectionEngineTest, KeyboardNeighborsInPositionThenNeighborOrder) {
  const auto engine = engineWith({});
  // "h" to "g" changes the first position and "o" to "i" the last, so "gao" comes before "hai".
  EXPECT_THAT(engine->keyboardNeighborAlternatives("hao"), ElementsAre("gao", "hai"));
  EXPECT_THAT(engine->keyboardNeighborAlternatives(""), IsEmpty());
  // Capitals and digits have no row.
  EXPECT_THAT(engine->keyboardNeighborAlternatives("HAO"), IsEmpty());

  // All seven syllables differ from "aaa" in one letter, but five come back. The first position is
  // tried first, and "q" before "s", so "aas" comes too late for the limit.
  const auto many = std::make_shared<const PinyinValidator>(
      PinyinValidator::withSyllables({"aaq", "aas", "asa", "aqa", "saa", "qaa", "aax"}));
  EXPECT_THAT(engineWith({}, many)->keyboardNeighborAlternatives("aaa"),
              ElementsAreArray({"qaa", "saa", "aqa", "asa", "aaq"}));
}

TEST_F(PinyinCorrectionEngineTest, AbsentSwitchesReadAsOnAndAbsentFuzzyKeysAsOff) {
  auto engine = PinyinCorrectionEngine::create(test::shippedValidator(), settings_, nullptr);
  EXPECT_TRUE(engine->isAutoCorrectEnabled());
  EXPECT_TRUE(engine->isKeyboardCorrectEnabled());
  EXPECT_TRUE(engine->enabledFuzzyKeys().empty());
  EXPECT_FALSE(engine->hasEnabledFuzzyKeys());

  settings_->setBool("isAutoCorrectEnabled", false);
  settings_->setBool("isKeyboardCorrectEnabled", false);
  settings_->setBool("fuzzy_l_r", true);
  // Not one of the engine's fuzzy keys, so it stays out of the enabled set even when stored as on.
  settings_->setBool("fuzzy_old_spelling", true);
  engine->reloadSettings();
  EXPECT_FALSE(engine->isAutoCorrectEnabled());
  EXPECT_FALSE(engine->isKeyboardCorrectEnabled());
  EXPECT_EQ(engine->enabledFuzzyKeys(), std::unordered_set<std::string>{"fuzzy_l_r"});
}

TEST_F(PinyinCorrectionEngineTest, SeedsEveryFuzzyKeyOffOncePerSuite) {
  // Set before creation on an unseeded store, so seeding overwrites it with off.
  settings_->setBool("fuzzy_zh_z", true);
  auto engine = PinyinCorrectionEngine::create(test::shippedValidator(), settings_, nullptr);
  auto values = settings_->values();
  // 25 fuzzy keys, fuzzy_old_spelling and the fuzzy_initialized marker.
  EXPECT_EQ(values.size(), 27u);
  for (const auto key : PinyinCorrectionEngine::fuzzyKeys()) EXPECT_EQ(values.at(std::string(key)), false) << key;
  EXPECT_EQ(values.at("fuzzy_old_spelling"), false);
  EXPECT_EQ(values.at("fuzzy_initialized"), true);
  EXPECT_FALSE(engine->hasEnabledFuzzyKeys());

  // fuzzy_initialized is now on, so a second seeding must leave this choice alone.
  settings_->setBool("fuzzy_zh_z", true);
  engine->seedFuzzyDefaults();
  EXPECT_EQ(settings_->values().at("fuzzy_zh_z"), true);
}

TEST_F(PinyinCorrectionEngineTest, ReloadsOnSettingsNotificationOnTheMainQueue) {
  // The queue is declared before the centre that points to it, and both before the engine, so they
  // are destroyed in the reverse order.
  MainQueue mainQueue;
  NotificationCenter center(&mainQueue);
  auto engine = PinyinCorrectionEngine::create(test::shippedValidator(), settings_, &center);
  settings_->setBool("fuzzy_l_r", true);
  center.post("keyboardSettingsDidChange");
  // The post only queues the reload; the old set stays in force until pump runs it.
  EXPECT_FALSE(engine->hasEnabledFuzzyKeys());
  mainQueue.pump();
  EXPECT_THAT(engine->correct("ru"), ElementsAre("lu"));

  // The observer goes with the engine.
  engine.reset();
  center.post("keyboardSettingsDidChange");
  EXPECT_EQ(mainQueue.pump(), 0u);
}

TEST_F(PinyinCorrectionEngineTest, ReadersSeeTheOldOrTheNewFuzzySetWhole) {
  auto engine = engineWith({});
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const auto alternatives = engine->correct("zhang");
      // Both rules on gives two alternatives, both off none; one alone is a torn read.
      if (alternatives.size() == 1) torn.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const bool on = i % 2 == 0;
    // Both keys are written before the reload, on the one thread that reloads, so the store holds
    // a matching pair each time it is read.
    settings_->setBool("fuzzy_zh_z", on);
    settings_->setBool("fuzzy_ang_an", on);
    engine->reloadSettings();
  }
  // The reader loops until it sees this flag, so join would wait forever without it.
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace mivela
