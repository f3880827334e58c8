// The settings model between two programs: a change in one is written,
// announced across processes, and the other one's reload applies it without
// announcing anything back.

#include "mivela/core/KeyboardSettingsStore.h"

#include <gtest/gtest.h>

#include <string>

#include "KeyboardSettingsTestSupport.h"
#include "platform/ChildProcess.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

using Keys = KeyboardSettingsKeys;

class KeyboardSettingsStoreProcessTest : public test::KeyboardSettingsFixture {};

TEST_F(KeyboardSettingsStoreProcessTest, ChangeInAnotherProgramReachesThisOneWithoutAnEcho) {
  auto store = makeStore();
  ASSERT_EQ(*store->candidateFontSize, CandidateFontSize::small);
  posted_.clear();

  // What the input-method process's settings relay does.
  int reloads = 0;
  auto relay = darwin_.observe(std::string(DarwinNotificationHelper::kSettingsChanged), [&](const Notification&) {
    defaults_->synchronize();
    store->reload();
    ++reloads;
  });

  test::ChildProcess other({MIVELA_SETTINGS_HELPER, "change-font-size", defaults_->file().string(),
                            (dir_ / "mivela-notify").string(), "2"});
  EXPECT_TRUE(main_.pumpUntil([&] { return *store->candidateFontSize == CandidateFontSize::large; },
                              std::chrono::seconds(10)));
  EXPECT_EQ(defaults_->integerForKey(Keys::candidateFontSize), 2);

  // The other program heard its own two announcements (its construction and
  // the change) and nothing from this one's reloads.
  const auto report = other.readLine();
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(report, "received 2");
  main_.pumpUntil([&] { return reloads >= 2; }, std::chrono::seconds(2));
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(settingsChanges(), 0);
  center_.removeObserver(relay);
}

}  // namespace
}  // namespace mivela
