/*
 * Exercises a work queue that runs nothing by itself: posted and delayed work waits until the
 * owning thread pumps it. A manual clock makes the delays exact without real waiting, and a waker
 * callback tells the driver that another thread has posted something.
 */
#include "mivela/platform/MainQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace mivela {
namespace {

using namespace std::chrono_literals;

// The nested post lands behind the second item, giving 1, 2, 3. The same pump still runs it and
// counts it, hence a result of 3 and not 2.
TEST(MainQueue, PumpRunsPostedWorkInOrderIncludingWorkPostedWhileRunning) {
  MainQueue queue(std::make_shared<ManualClock>());
  std::vector<int> order;
  queue.post([&] {
    order.push_back(1);
    queue.post([&] { order.push_back(3); });
  });
  queue.post([&] { order.push_back(2); });
  EXPECT_EQ(queue.pump(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, DelayedWorkWaitsForTheClockAndCanBeCancelled) {
  auto clock = std::make_shared<ManualClock>();
  MainQueue queue(clock);
  std::vector<std::string> ran;
  queue.postAfter(50ms, [&] { ran.push_back("hide"); });
  auto cancelled = queue.postAfter(10ms, [&] { ran.push_back("cancelled"); });
  cancelled->cancel();

  // A cancelled item still counts towards the next deadline: the answer is 10ms, not 50ms. The
  // driver may therefore wake once with nothing to run.
  EXPECT_EQ(queue.timeUntilNextDeadline(), Clock::Duration(10ms));
  clock->advance(49ms);
  queue.pump();
  EXPECT_TRUE(ran.empty());
  // 49ms plus 1ms reaches exactly 50ms, and work is due at its deadline, not just after it.
  clock->advance(1ms);
  queue.pump();
  EXPECT_EQ(ran, std::vector<std::string>{"hide"});
  EXPECT_FALSE(queue.timeUntilNextDeadline().has_value());
}

TEST(MainQueue, WorkFromOtherThreadsRunsOnThePumpingThreadAndWakesTheDriver) {
  MainQueue queue;
  std::atomic<int> wakes{0};
  queue.setWaker([&] { ++wakes; });
  // Taken after the waker is installed, so that a call made by installing it is not mistaken for
  // one caused by the post.
  const int initialWakes = wakes;
  std::thread::id ranOn;
  std::thread poster([&] { queue.post([&] { ranOn = std::this_thread::get_id(); }); });
  poster.join();
  // A default thread id stands for no thread, so the condition holds once the work has run. The
  // variable needs no lock because the work runs on this same thread.
  EXPECT_TRUE(queue.pumpUntil([&] { return ranOn != std::thread::id{}; }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_GT(wakes, initialWakes);
}

TEST(MainQueue, RunOrPostRunsInlineOnlyOnTheMainThread) {
  MainQueue queue;
  bool inlineRan = false;
  queue.runOrPost([&] { inlineRan = true; });
  EXPECT_TRUE(inlineRan);

  std::atomic<bool> otherRan{false};
  std::thread other([&] { queue.runOrPost([&] { otherRan = true; }); });
  other.join();
  // The other thread has finished, yet its block has only been queued; it runs in the pump below.
  EXPECT_FALSE(otherRan);
  queue.pump();
  EXPECT_TRUE(otherRan);
}

}  // namespace
}  // namespace mivela
