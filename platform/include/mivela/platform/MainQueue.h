#pragma once
// The main thread's work queue. Any thread may post; work runs on the thread
// that drives the queue: the Qt event loop in the programs (through a waker
// installed by the program), or a test that pumps it by hand.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "mivela/platform/Clock.h"
#include "mivela/platform/WorkItem.h"

namespace mivela {

class MainQueue {
 public:
  explicit MainQueue(std::shared_ptr<Clock> clock = Clock::system());

  // The process-wide main queue, bound to the thread that first asks for it.
  static MainQueue& shared();

  void post(std::function<void()> block);
  void post(std::shared_ptr<WorkItem> item);
  // Runs no earlier than `delay` from now; cancel the returned item to drop it.
  std::shared_ptr<WorkItem> postAfter(Clock::Duration delay, std::function<void()> block);
  void postAfter(Clock::Duration delay, std::shared_ptr<WorkItem> item);

  // Runs `block` now when called on the main thread, else posts it.
  void runOrPost(std::function<void()> block);

  bool isCurrentThread() const;
  // Makes the calling thread the one that drives this queue.
  void bindToCurrentThread();

  // Runs every item that is due, including items that become due or are
  // posted while it runs. Returns how many ran. Call on the main thread.
  std::size_t pump();
  // Time until the earliest delayed item, or nothing when none waits.
  std::optional<Clock::Duration> timeUntilNextDeadline() const;

  // Pumps until `done` holds, waiting in real time up to `timeout` for work
  // posted from other threads. Returns the final value of `done`. For tests.
  bool pumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Called from any thread whenever new work arrives or the next deadline
  // moves, so an event loop can schedule a pump.
  void setWaker(std::function<void()> waker);

  const std::shared_ptr<Clock>& clock() const { return clock_; }

 private:
  void notifyWaker();

  const std::shared_ptr<Clock> clock_;

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::shared_ptr<WorkItem>> ready_;
  std::multimap<Clock::Uptime, std::shared_ptr<WorkItem>> delayed_;
  std::function<void()> waker_;
  std::thread::id owner_;
};

}  // namespace mivela
