/*
 * Drives the engine tip rules with a clock that the tests move and a store in a temporary
 * directory. shouldShowEngineTip both answers and records: when it says yes it stores today's date
 * text under the reason, so asking again that day gives no. Dismissed reasons are kept in a
 * separate list that hides a tip on every day until it is reset. The last test covers the failure
 * notice, which travels through the main queue to the notification center.
 */
#include "mivela/core/SharedUserDefaults.h"

#include <gtest/gtest.h>

#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

class SharedUserDefaultsTest : public ::testing::Test {
 protected:
  // Each object made here works on the same store and clock, and the locale is given explicitly
  // because the date text depends on it.
  SharedUserDefaults makeDefaults(std::string locale = "en_US") {
    return SharedUserDefaults(store_, SharedUserDefaultsOptions{.clock = clock_, .localeIdentifier = std::move(locale)});
  }

  // Must be declared before store_, whose file lies in this directory: members are built in this
  // order and destroyed in reverse.
  TempDir dir_;
  std::shared_ptr<UserDefaults> store_ = UserDefaults::open(dir_ / "suite.sqlite");
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(SharedUserDefaultsTest, TipShowsOncePerReasonAndDay) {
  auto defaults = makeDefaults();
  EXPECT_TRUE(defaults.shouldShowEngineTip("api_auth"));
  EXPECT_FALSE(defaults.shouldShowEngineTip("api_auth"));
  EXPECT_TRUE(defaults.shouldShowEngineTip("api_network"));
  EXPECT_FALSE(defaults.shouldShowEngineTip("api_network"));

  // A day later the recorded date differs from today's text, so the tip is due again.
  clock_->advance(24h);
  EXPECT_TRUE(defaults.shouldShowEngineTip("api_auth"));
  EXPECT_FALSE(defaults.shouldShowEngineTip("api_auth"));
  const auto shown = store_->dictionaryForKey("engineTipShownDates");
  ASSERT_TRUE(shown);
  // The entry of api_auth was replaced and that of api_network is left from the day before; old
  // dates are not cleared out.
  EXPECT_EQ(shown->size(), 2u);
  EXPECT_EQ(*shown->at("api_auth").asString(), defaults.todayText());
}

TEST_F(SharedUserDefaultsTest, DismissedTipStaysHiddenUntilReset) {
  auto defaults = makeDefaults();
  defaults.dismissEngineTip("system_download");
  // Dismissing twice must not add a second entry, and the order of first dismissal is kept.
  defaults.dismissEngineTip("system_download");
  defaults.dismissEngineTip("api_auth");
  EXPECT_EQ(store_->stringArrayForKey("engineTipDismissedReasons"),
            (std::vector<std::string>{"system_download", "api_auth"}));
  // Moving over several days shows that the dismissal holds the tip back, not a recorded date.
  for (int day = 0; day < 3; ++day) {
    EXPECT_FALSE(defaults.shouldShowEngineTip("system_download"));
    clock_->advance(24h);
  }
  defaults.resetDismissedEngineTips();
  EXPECT_EQ(store_->stringArrayForKey("engineTipDismissedReasons"), std::vector<std::string>{});
  EXPECT_TRUE(defaults.shouldShowEngineTip("system_download"));
}

// Reset writes its empty list only when there is something to clear, so a missing key stays
// missing.
TEST_F(SharedUserDefaultsTest, ResetWithNothingDismissedWritesNothing) {
  auto defaults = makeDefaults();
  defaults.resetDismissedEngineTips();
  EXPECT_EQ(store_->objectForKey("engineTipDismissedReasons"), std::nullopt);
  ASSERT_TRUE(store_->set("engineTipDismissedReasons", PropertyValue::Array{}));
  defaults.resetDismissedEngineTips();
  EXPECT_EQ(store_->objectForKey("engineTipDismissedReasons"), PropertyValue(PropertyValue::Array{}));
}

TEST_F(SharedUserDefaultsTest, ValuesOfAnotherTypeReadAsEmptyAndAreOverwritten) {
  // A text stands where a dictionary is expected, and a number where texts are. Both read as
  // empty, and the next write replaces them.
  ASSERT_TRUE(store_->set("engineTipShownDates", "garbage"));
  ASSERT_TRUE(store_->set("engineTipDismissedReasons", PropertyValue::Array{PropertyValue(1)}));
  auto defaults = makeDefaults();
  EXPECT_TRUE(defaults.shouldShowEngineTip("api_auth"));
  EXPECT_TRUE(store_->dictionaryForKey("engineTipShownDates"));
  defaults.dismissEngineTip("api_auth");
  EXPECT_EQ(store_->stringArrayForKey("engineTipDismissedReasons"), std::vector<std::string>{"api_auth"});
}

TEST_F(SharedUserDefaultsTest, ALocaleWithAnotherDateTextShowsTheTipAgain) {
  auto english = makeDefaults("en_US");
  auto german = makeDefaults("de_DE");
  ASSERT_NE(english.todayText(), german.todayText());
  EXPECT_TRUE(english.shouldShowEngineTip("api_network"));
  // The stored date is compared as text. The German call finds the English text under the same
  // reason, sees a mismatch and shows the tip again on the same day.
  EXPECT_TRUE(german.shouldShowEngineTip("api_network"));
  EXPECT_FALSE(german.shouldShowEngineTip("api_network"));
}

TEST_F(SharedUserDefaultsTest, TipStateIsSharedByEveryHandleOnTheSuite) {
  auto first = makeDefaults();
  // Created before the first call, so the state has to be read from the store on each call and
  // cannot be kept from construction.
  SharedUserDefaults second(UserDefaults::open(dir_ / "suite.sqlite"),
                            SharedUserDefaultsOptions{.clock = clock_, .localeIdentifier = "en_US"});
  EXPECT_TRUE(first.shouldShowEngineTip("api_auth"));
  EXPECT_FALSE(second.shouldShowEngineTip("api_auth"));
  second.dismissEngineTip("api_network");
  EXPECT_FALSE(first.shouldShowEngineTip("api_network"));
}

TEST(SharedUserDefaults, FailureNoticeArrivesAfterTheCurrentMainThreadWork) {
  MainQueue main;
  NotificationCenter center(&main);
  std::vector<std::string> reasons;
  auto token = center.addObserver("TranslationEngineFailed", [&](const Notification& note) {
    EXPECT_TRUE(main.isCurrentThread());
    EXPECT_FALSE(note.object.has_value());
    if (const auto* reason = note.info<std::string>("reason")) reasons.push_back(*reason);
  });
  main.post([&] {
    // Called from within a main queue job, the notice is only queued, so no observer has run when
    // the call returns.
    SharedUserDefaults::postTranslationEngineFailed("api_auth", main, center);
    EXPECT_TRUE(reasons.empty());
  });
  // This one pump runs the job and also the notice that the job queued.
  main.pump();
  EXPECT_EQ(reasons, std::vector<std::string>{"api_auth"});
}

}  // namespace
}  // namespace mivela
