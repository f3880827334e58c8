/*
 * Checks how DarwinNotificationHelper carries a name between processes and the in-process center.
 * A name posted through the helper, or by a child process through the same directory, comes back
 * as an in-process notification on the main queue, so the tests pump that queue before they count.
 * The last test, apart from the fixture, covers the generation counter that threads share.
 */
#include "mivela/core/DarwinNotificationHelper.h"

#include <gtest/gtest.h>

#include <thread>

#include "mivela/core/AtomicGeneration.h"
#include "mivela/platform/MainQueue.h"
#include "platform/ChildProcess.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using test::TempDir;

class DarwinNotificationHelperTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: the distributed center works in this directory, and
  // helper_, built from both centers, goes before either of them.
  TempDir dir_;
  MainQueue main_;
  NotificationCenter center_{&main_};
  DistributedNotificationCenter distributed_{dir_ / "mivela-notify"};
  DarwinNotificationHelper helper_{distributed_, center_};
};

TEST_F(DarwinNotificationHelperTest, OneRegistrationPerNameAndEveryHandlerOnTheMainQueue) {
  int first = 0;
  int second = 0;
  const std::string name(DarwinNotificationHelper::kSettingsChanged);
  auto a = helper_.observe(name, [&](const Notification&) {
    EXPECT_TRUE(main_.isCurrentThread());
    ++first;
  });
  auto b = helper_.observe(name, [&](const Notification&) { ++second; });
  EXPECT_EQ(helper_.observedNames(), std::set<std::string>{name});

  // Posting a name it observes reaches this process too, exactly once per handler.
  helper_.post(name);
  EXPECT_TRUE(main_.pumpUntil([&] { return first == 1 && second == 1; }));
  // The condition can't hold, so this runs the queue for the full 50 ms and gives a second
  // delivery time to show up.
  main_.pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);

  // An ordinary in-process post of the name reaches the same handlers.
  center_.post(name);
  EXPECT_TRUE(main_.pumpUntil([&] { return first == 2 && second == 2; }));
}

TEST_F(DarwinNotificationHelperTest, NameFromAnotherProcessIsRepostedInProcess) {
  int received = 0;
  auto token = helper_.observe("com.mivela.keyboard.settings_changed", [&](const Notification& note) {
    EXPECT_EQ(note.name, "com.mivela.keyboard.settings_changed");
    ++received;
  });
  test::ChildProcess poster(
      {MIVELA_PLATFORM_HELPER, "notify-post", (dir_ / "mivela-notify").string(), "com.mivela.keyboard.settings_changed"});
  EXPECT_EQ(poster.wait(), 0);
  EXPECT_TRUE(main_.pumpUntil([&] { return received == 1; }));
  // The count must stay at 1 after this, even though the helper posts the same name again.
  center_.removeObserver(token);
  helper_.post("com.mivela.keyboard.settings_changed");
  main_.pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(received, 1);
}

TEST(AtomicGeneration, StartsAtZeroAndShowsTheStoredValueToEveryThread) {
  AtomicGeneration generation;
  EXPECT_EQ(generation.load(), 0);
  generation.store(7);
  std::int64_t seen = 0;
  // The join orders the thread's write before the read below, so seen can be a plain integer.
  std::thread([&] { seen = generation.load(); }).join();
  EXPECT_EQ(seen, 7);
}

}  // namespace
}  // namespace mivela
