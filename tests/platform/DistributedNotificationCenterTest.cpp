/*
 * Checks that a notification posted by name reaches observers in this process and in others
 * through sockets in a shared folder. Counter supplies the handlers and lets the test thread wait
 * for deliveries made on the receiver thread, while a helper program plays the second process.
 * `post` returns the number of sockets that took the datagram, not the number of observers called,
 * so the tests check both sides. A Counter must be declared before the center that calls it.
 */
#include "mivela/platform/DistributedNotificationCenter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/ChildProcess.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;

// Counts deliveries and remembers the thread they came on.
struct Counter {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  std::thread::id thread;

  // The handler keeps a pointer to this Counter, so the Counter must outlive the center it is
  // registered with.
  DistributedNotificationCenter::Handler handler() {
    return [this](const std::string&) {
      std::lock_guard lock(mutex);
      ++count;
      thread = std::this_thread::get_id();
      changed.notify_all();
    };
  }
  // Returns as soon as the count is reached, or false after five seconds. More deliveries than
  // `wanted` also pass.
  bool waitFor(int wanted) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return count >= wanted; });
  }
  int value() {
    std::lock_guard lock(mutex);
    return count;
  }
};

class DistributedNotificationCenterTest : public ::testing::Test {
 protected:
  // ChildProcess starts the program named by its first argument, so the helper's path goes in
  // front. It cannot be copied and is therefore returned as a temporary.
  ChildProcess helper(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), MIVELA_PLATFORM_HELPER);
    return ChildProcess(std::move(arguments));
  }
  fs::path folder() const { return dir_ / "mivela-notify"; }

  TempDir dir_;
};

TEST_F(DistributedNotificationCenterTest, PostReachesTheOtherProcessAndThePosterOnTheReceiverThread) {
  Counter mine;
  DistributedNotificationCenter center(folder());
  ASSERT_NE(center.addObserver("com.mivela.keyboard.settings_changed", mine.handler()), 0u);
  auto other = helper({"notify-observe", folder().string(), "com.mivela.keyboard.settings_changed", "1"});
  // The post must wait for this line: before it, the helper's socket may not exist yet and the
  // datagram would miss it.
  ASSERT_EQ(other.readLine(), "ready");

  // One socket is this center's own, the other the helper's.
  EXPECT_EQ(center.post("com.mivela.keyboard.settings_changed"), 2u);
  EXPECT_EQ(other.readLine(), "received 1");
  EXPECT_EQ(other.wait(), 0);
  ASSERT_TRUE(mine.waitFor(1));
  EXPECT_NE(mine.thread, std::this_thread::get_id());
}

TEST_F(DistributedNotificationCenterTest, PostFromAnotherProcessReachesEveryObserverOfTheName) {
  // Counters first: the center, and with it the receiver thread, ends before them.
  Counter first;
  Counter second;
  Counter unrelated;
  DistributedNotificationCenter center(folder());
  ASSERT_NE(center.addObserver("n", first.handler()), 0u);
  ASSERT_NE(center.addObserver("n", second.handler()), 0u);
  ASSERT_NE(center.addObserver("other", unrelated.handler()), 0u);
  auto poster = helper({"notify-post", folder().string(), "n"});
  // Two observers of "n" share this center's one socket, so the poster counts 1.
  EXPECT_EQ(poster.readLine(), "1");
  EXPECT_EQ(poster.wait(), 0);
  ASSERT_TRUE(first.waitFor(1));
  ASSERT_TRUE(second.waitFor(1));
  center.post("n");
  // A second round through the receiver thread shows that the first post was dealt with before
  // `unrelated` is checked.
  ASSERT_TRUE(first.waitFor(2));
  EXPECT_EQ(unrelated.value(), 0);
}

TEST_F(DistributedNotificationCenterTest, StaleSocketsAreRemovedWhenPosting) {
  Counter live;
  DistributedNotificationCenter center(folder());
  ASSERT_NE(center.addObserver("n", live.handler()), 0u);
  // A socket whose process died without removing it.
  const fs::path stale = folder() / "999999-1.sock";
  {
    // Closing a bound Unix socket leaves its file in the folder, just as a killed process would.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(stale));
  // Only the live socket is counted; the stale one refuses the datagram and its file is removed.
  EXPECT_EQ(center.post("n"), 1u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(live.waitFor(1));
}

TEST_F(DistributedNotificationCenterTest, RemovedObserverAndEndedCenterHearNothing) {
  Counter kept;
  Counter removed;
  {
    DistributedNotificationCenter center(folder());
    center.addObserver("n", kept.handler());
    const auto id = center.addObserver("n", removed.handler());
    center.removeObserver(id);
    center.post("n");
    ASSERT_TRUE(kept.waitFor(1));
    EXPECT_EQ(removed.value(), 0);
  }
  // The ended center took its socket with it.
  EXPECT_TRUE(fs::is_empty(folder()));
  // This center has no observer and adds no socket, so its post reaches nobody.
  DistributedNotificationCenter poster(folder());
  EXPECT_EQ(poster.post("n"), 0u);
  EXPECT_EQ(poster.post(std::string(DistributedNotificationCenter::kMaxNameLength + 1, 'x')), 0u);
}

// The kernel's credentials on each datagram decide: a center that serves
// another user drops what this user posts, while one of this user takes it.
TEST_F(DistributedNotificationCenterTest, DatagramsFromAnotherUserAreDropped) {
  Counter trusted;
  Counter strict;
  DistributedNotificationCenter own(folder());
  // Serves a user id that is not this process's own, so each datagram posted here comes from the
  // wrong user.
  DistributedNotificationCenter otherUsers(folder(), ::getuid() + 1);
  ASSERT_NE(own.addObserver("n", trusted.handler()), 0u);
  ASSERT_NE(otherUsers.addObserver("n", strict.handler()), 0u);
  DistributedNotificationCenter poster(folder());
  EXPECT_EQ(poster.post("n"), 2u) << "both sockets take the datagram";
  EXPECT_EQ(poster.post("n"), 2u);
  ASSERT_TRUE(trusted.waitFor(2));
  // A delivery that must not happen cannot be awaited, so the strict receiver gets a moment to
  // make the mistake.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(strict.value(), 0);
}

TEST_F(DistributedNotificationCenterTest, RefusesAFolderOthersCanWriteInto) {
  fs::create_directories(folder());
  // Set separately because the umask limits the mode that create_directories gives.
  fs::permissions(folder(), fs::perms::all);
  Counter counter;
  DistributedNotificationCenter center(folder());
  // An id of 0 means that the observer was not registered.
  EXPECT_EQ(center.addObserver("n", counter.handler()), 0u);
}

}  // namespace
}  // namespace mivela
