/*
 * Exercises a queue that runs blocks one at a time, submitted without waiting, with waiting, or
 * after a delay. An empty sync often serves as a barrier: once it returns, everything queued
 * earlier has run. Where timing matters, a block spinning on a flag keeps the queue busy, or a
 * manual clock holds the delay back, so that the outcome does not hang on thread speed.
 */
#include "mivela/platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace mivela {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsBlocksInSubmissionOrder) {
  SerialQueue queue("com.mivela.keyboard.test");
  std::vector<int> order;
  for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
  // Returns only after the hundred blocks before it, so the vector can then be read here without a
  // lock.
  queue.sync([] {});
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, SyncFromAnotherQueueWaitsAndReturnsOnTheTargetThread) {
  SerialQueue target("com.mivela.keyboard.target");
  SerialQueue caller("com.mivela.keyboard.caller");
  std::atomic<bool> firstDone{false};
  target.async([&] {
    std::this_thread::sleep_for(20ms);
    firstDone = true;
  });
  // The test thread waits for one queue, which in turn waits for the other. The inner block queues
  // up behind the 20ms sleeper, so it must find firstDone set.
  const bool sawFirst = caller.sync([&] { return target.sync([&] { return target.isCurrent() && firstDone.load(); }); });
  EXPECT_TRUE(sawFirst);
}

TEST(SerialQueue, SyncOnAQueueCarryingTheMarkerRunsInline) {
  // Queues that share a marker count as one for nested sync calls: code already running on either
  // may sync on the other without waiting.
  auto marker = std::make_shared<const QueueMarker>("database");
  SerialQueue first("com.mivela.keyboard.database", {.marker = marker});
  SerialQueue second("com.mivela.keyboard.database", {.marker = marker});
  // Keep `second` busy: a sync that waited for it would block behind this.
  std::atomic<bool> release{false};
  second.async([&] {
    while (!release) std::this_thread::yield();
  });
  // The flag is released only after this line, so waiting for the busy queue would hang for good.
  // The block runs in place instead, and the current queue is still the first one.
  const auto* ranOn = first.sync([&] { return second.sync([] { return SerialQueue::current(); }); });
  release = true;
  EXPECT_EQ(ranOn, &first);
  // A nested sync on the same queue does not deadlock either.
  EXPECT_EQ(first.sync([&] { return first.sync([] { return 7; }); }), 7);
}

TEST(SerialQueue, SyncOnTheCallingThreadStaysAloneAndInOrder) {
  SerialQueue queue("com.mivela.keyboard.database", {.syncOnCallingThread = true});
  // Idle: the block runs on the caller, which counts as running the queue.
  const auto caller = std::this_thread::get_id();
  EXPECT_TRUE(queue.sync([&] { return std::this_thread::get_id() == caller && queue.isCurrent(); }));
  // The caller counts as running the queue only for the length of the block.
  EXPECT_FALSE(queue.isCurrent());

  // Work queued during the caller's turn waits until the turn ends.
  std::atomic<bool> turnOver{false};
  std::atomic<bool> ranAlone{false};
  queue.sync([&] {
    // Records whether the turn was over when this block ran. The 20ms sleep gives the queue's own
    // thread time to break in, which would leave the value false.
    queue.async([&] { ranAlone = turnOver.load(); });
    std::this_thread::sleep_for(20ms);
    turnOver = true;
  });
  // Busy: a sync waits for the work queued before it.
  std::atomic<bool> release{false};
  queue.async([&] {
    while (!release) std::this_thread::yield();
  });
  // The release needs a thread of its own, as this one is about to block in sync.
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    release = true;
  });
  EXPECT_TRUE(queue.sync([&] { return release.load(); }));
  releaser.join();
  // Written by now, since the sync above waited for everything queued before it.
  EXPECT_TRUE(ranAlone);
  EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(SerialQueue, SyncPropagatesExceptions) {
  SerialQueue queue("com.mivela.keyboard.test");
  EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_EQ(queue.sync([] { return 1; }), 1);
  SerialQueue onCaller("com.mivela.keyboard.test", {.syncOnCallingThread = true});
  EXPECT_THROW(onCaller.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  // The caller's turn must end even when the block throws, or the next sync would find the queue
  // still taken.
  EXPECT_FALSE(onCaller.isCurrent());
  EXPECT_EQ(onCaller.sync([] { return 1; }), 1);
}

TEST(SerialQueue, AsyncAfterNeverFiresEarly) {
  auto clock = std::make_shared<ManualClock>();
  SerialQueue queue("com.mivela.keyboard.timer", {.clock = clock});
  std::atomic<int> fired{0};
  queue.asyncAfter(2s, [&] { ++fired; });
  clock->advance(1999ms);
  queue.sync([] {});
  // Real time passes here while the manual clock stands at 1999ms, which gives a timer that
  // wrongly followed real time some chance to fire.
  std::this_thread::sleep_for(20ms);
  queue.sync([] {});
  EXPECT_EQ(fired, 0);
  clock->advance(1ms);
  // The timer is served on another thread, so the test polls for up to 200 times 5ms, about a
  // second, and stops at the first firing.
  for (int i = 0; i < 200 && fired == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(fired, 1);
}

TEST(SerialQueue, CancelledWorkItemNeverRuns) {
  auto clock = std::make_shared<ManualClock>();
  SerialQueue queue("com.mivela.keyboard.timer", {.clock = clock});
  std::atomic<int> ran{0};
  auto delayed = queue.asyncAfter(1s, [&] { ++ran; });
  auto immediate = WorkItem::make([&] { ++ran; });
  std::atomic<bool> release{false};
  // Keeps the queue busy so that the immediate item is still waiting when it is cancelled;
  // otherwise it might already have run.
  queue.async([&] {
    while (!release) std::this_thread::yield();
  });
  queue.async(immediate);
  immediate->cancel();
  delayed->cancel();
  release = true;
  // Well past the delay of one second, so only the cancellation can keep the delayed item from
  // running.
  clock->advance(5s);
  queue.sync([] {});
  EXPECT_EQ(ran, 0);
}

// The destructor runs what is still queued before it returns. The counter is declared outside the
// scope because the blocks use it until then.
TEST(SerialQueue, DestructionDrainsPendingWork) {
  std::atomic<int> ran{0};
  {
    SerialQueue queue("com.mivela.keyboard.test");
    for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
  }
  EXPECT_EQ(ran, 10);
}

}  // namespace
}  // namespace mivela
