/*
 * Follows a fuzzy-pinyin switch from the settings page to the engines that obey it. The store
 * writes the option's key through settings_ into the suite, raises its revision and announces the
 * change, in process through center_ and to other processes through helper_. Correction engines
 * then reload the keys and correct syllables by them. The remaining tests cover the option table,
 * the seeded defaults and how stored values of other types read as switches.
 */
#include "mivela/core/FuzzyPinyinStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/DefaultsPinyinSettingsStorage.h"
#include "mivela/pinyin/PinyinCorrectionEngine.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using ::testing::ElementsAre;
using test::TempDir;

// With so few syllables the expected corrections can be written out in full. With the l/r rule
// alone on, "ru" gives "lu", while "nu" is there to show that no other rule has joined in.
std::shared_ptr<const PinyinValidator> smallValidator() {
  return std::make_shared<const PinyinValidator>(PinyinValidator::withSyllables({"lu", "ru", "nu", "zhang", "zang"}));
}

class FuzzyPinyinStoreTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::shared_ptr<UserDefaults> suite_ = UserDefaults::open(dir_ / "group.sqlite");
  // Wraps the same suite_, so a test can write or check the raw value there and read the coerced
  // one here.
  std::shared_ptr<DefaultsPinyinSettingsStorage> settings_ = std::make_shared<DefaultsPinyinSettingsStorage>(suite_);
  MainQueue main_;
  NotificationCenter center_{&main_};
  DistributedNotificationCenter distributed_{dir_ / "mivela-notify"};
  DarwinNotificationHelper helper_{distributed_, center_};
};

TEST_F(FuzzyPinyinStoreTest, OptionsCoverEveryRuleInFourSections) {
  FuzzyPinyinStore store(settings_, center_, &helper_);
  const auto& options = *store.options;
  ASSERT_EQ(options, fuzzyOptionTable());
  ASSERT_EQ(options.size(), 25u);
  std::set<std::string> keys;
  // Comparing the keys as sets ignores their order but catches a rule without a switch and a
  // switch without a rule.
  for (const auto& option : options) keys.insert(option.key);
  const auto& rules = PinyinCorrectionEngine::fuzzyKeys();
  EXPECT_EQ(keys, std::set<std::string>(rules.begin(), rules.end()));
  EXPECT_EQ(options[8], (FuzzyPinyinOption{"fuzzy_l_r", "r-l", "软-乱", "声母"}));
  EXPECT_EQ(options[24], (FuzzyPinyinOption{"fuzzy_v_u_conversion", "v-u", "ü和u互转", "其他"}));

  // The shape fixes both the order of the sections and their sizes: 11 + 10 + 3 + 1 makes the 25
  // options of the table.
  const auto sections = groupFuzzyOptionsByCategory(options);
  std::vector<std::pair<std::string, std::size_t>> shape;
  for (const auto& [title, rows] : sections) shape.emplace_back(title, rows.size());
  EXPECT_THAT(shape, ElementsAre(std::pair<std::string, std::size_t>{"声母", 11}, std::pair<std::string, std::size_t>{"韵母", 10},
                                 std::pair<std::string, std::size_t>{"音节", 3}, std::pair<std::string, std::size_t>{"其他", 1}));
  EXPECT_EQ(sections[1].second.front().key, "fuzzy_ang_an");
  // A section with no options is left out.
  EXPECT_EQ(groupFuzzyOptionsByCategory({options[22], options[0]}).front().first, "声母");
  EXPECT_EQ(groupFuzzyOptionsByCategory({options[22], options[0]}).size(), 2u);
}

TEST_F(FuzzyPinyinStoreTest, FreshSuiteShowsEverySwitchOff) {
  FuzzyPinyinStore store(settings_, center_, &helper_);
  for (const auto& option : *store.options) EXPECT_FALSE(store.isEnabled(option)) << option.key;
  // Seeding by the correction engine stores false under every key.
  PinyinCorrectionEngine::create(smallValidator(), settings_, nullptr);
  for (const auto& option : *store.options) {
    // The optional tells a stored false from a missing key, which would give nullopt; isEnabled
    // shows both as off.
    EXPECT_EQ(settings_->boolForKey(option.key), std::optional<bool>(false)) << option.key;
    EXPECT_FALSE(store.isEnabled(option));
  }
}

TEST_F(FuzzyPinyinStoreTest, SwitchingAnOptionStoresItAnnouncesItOnceAndReachesBothPrograms) {
  FuzzyPinyinStore store(settings_, center_, &helper_);
  // This engine is given center_ and hears changes in process. The other one below gets no center
  // and reloads when its observer tells it to.
  auto engine = PinyinCorrectionEngine::create(smallValidator(), settings_, &center_);
  EXPECT_TRUE(engine->correct("ru").empty());

  // The other program: its own handle on the suite file and its own engine,
  // reloading on the cross-process notification.
  auto otherSettings = std::make_shared<DefaultsPinyinSettingsStorage>(UserDefaults::open(dir_ / "group.sqlite"));
  auto otherEngine = PinyinCorrectionEngine::create(smallValidator(), otherSettings, nullptr);
  DistributedNotificationCenter otherProcess{dir_ / "mivela-notify"};
  // Atomic because the observer may run on a thread other than the one that waits for it.
  std::atomic<int> otherArrivals{0};
  const auto otherId = otherProcess.addObserver(std::string(DarwinNotificationHelper::kSettingsChanged),
                                                [&](const std::string&) {
                                                  // Reload first, count second: once the test sees the
                                                  // count it may rely on the other engine having the
                                                  // new switches.
                                                  otherEngine->reloadSettings();
                                                  ++otherArrivals;
                                                });

  int changes = 0;
  auto token = center_.addObserver("keyboardSettingsDidChange", [&](const Notification& note) {
    EXPECT_FALSE(note.object.has_value());
    ++changes;
  });
  std::vector<std::uint64_t> revisions;
  // A subscriber is handed the current value at once, which is why the list below starts with 0
  // before the 1 of the change.
  auto subscription = store.revision.subscribe([&](std::uint64_t value) { revisions.push_back(value); });

  const FuzzyPinyinOption& rl = (*store.options)[8];
  store.setEnabled(true, rl);
  EXPECT_EQ(suite_->objectForKey("fuzzy_l_r"), std::optional<PropertyValue>(true));
  EXPECT_TRUE(store.isEnabled(rl));
  // Counted without pumping: this observer has already run when setEnabled returns.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(revisions, (std::vector<std::uint64_t>{0, 1}));

  // Lets anything the change put on the main queue run before the engine is asked.
  main_.pump();
  EXPECT_THAT(engine->correct("ru"), ElementsAre("lu"));
  EXPECT_TRUE(main_.pumpUntil([&] { return otherArrivals.load() == 1; }));
  EXPECT_THAT(otherEngine->correct("ru"), ElementsAre("lu"));

  store.setEnabled(false, rl);
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(store.isEnabled(rl));
  main_.pump();
  EXPECT_TRUE(engine->correct("ru").empty());
  center_.removeObserver(token);
  // otherArrivals is declared after otherProcess and so is destroyed before it; the observer that
  // counts in it has to be taken off while both still exist.
  otherProcess.removeObserver(otherId);
}

TEST_F(FuzzyPinyinStoreTest, StoredValuesReadAsTheSuiteCoercesThem) {
  // A text that is neither yes nor no, such as "maybe", reads as false and not as missing. Nullopt
  // is kept for a key with no value, as the removal at the end shows.
  const std::vector<std::pair<PropertyValue, bool>> cases{
      {PropertyValue(true), true}, {PropertyValue("NO"), false}, {PropertyValue("YES"), true},
      {PropertyValue(std::int64_t{0}), false}, {PropertyValue(std::int64_t{1}), true}, {PropertyValue("maybe"), false}};
  for (const auto& [stored, expected] : cases) {
    suite_->set("fuzzy_zh_z", stored);
    EXPECT_EQ(settings_->boolForKey("fuzzy_zh_z"), std::optional<bool>(expected));
  }
  suite_->removeObject("fuzzy_zh_z");
  EXPECT_EQ(settings_->boolForKey("fuzzy_zh_z"), std::nullopt);
}

}  // namespace
}  // namespace mivela
