#pragma once
// A labelled serial work queue with its own worker thread, in the manner of a
// dispatch queue: blocks run one at a time in submission order. Every member
// may be called from any thread. Owned by the one object that created it.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "mivela/platform/Clock.h"
#include "mivela/platform/WorkItem.h"

namespace mivela {

// Identity shared by a family of queues. A sync call made while running on a
// queue that carries the same marker as the target runs inline instead of
// waiting, so a family of queues never deadlocks on itself.
class QueueMarker {
 public:
  explicit QueueMarker(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

struct SerialQueueOptions {
  std::shared_ptr<const QueueMarker> marker = nullptr;
  std::shared_ptr<Clock> clock = nullptr;  // null: the system clock
  // A sync call finding the queue idle runs its block on the calling thread
  // (as a dispatch queue does), still alone and after everything queued
  // before it; the worker takes the next block once it returns. Saves two
  // thread switches per call. The block must not destroy the queue.
  bool syncOnCallingThread = false;
};

class SerialQueue {
 public:
  using Options = SerialQueueOptions;

  explicit SerialQueue(std::string label, Options options = {});
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }
  const std::shared_ptr<const QueueMarker>& marker() const { return marker_; }

  void async(std::function<void()> block);
  void async(std::shared_ptr<WorkItem> item);
  // Runs the block no earlier than `delay` from now on the queue's clock.
  std::shared_ptr<WorkItem> asyncAfter(Clock::Duration delay, std::function<void()> block);
  void asyncAfter(Clock::Duration delay, std::shared_ptr<WorkItem> item);

  // Runs the block on the queue and returns its result. Runs inline when
  // called from this queue or from a queue carrying the same marker;
  // otherwise waits for the queue. Exceptions reach the caller.
  template <typename F>
  auto sync(F&& block) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (runsInline()) return block();
    if (syncOnCallingThread_ && enterIdle()) {
      const CallerTurn turn(*this);
      return block();
    }
    std::packaged_task<R()> task(std::forward<F>(block));
    auto future = task.get_future();
    enqueue(std::make_shared<WorkItem>([&task] { task(); }));
    return future.get();
  }

  // True when the calling thread is running this queue's work.
  bool isCurrent() const;
  // The queue whose work the calling thread runs, or null.
  static const SerialQueue* current();
  // True when the calling thread runs a queue carrying `marker`.
  static bool currentCarries(const QueueMarker& marker);

 private:
  // The queue's turn taken by a sync call on its own thread: the thread
  // counts as running the queue until the turn ends.
  class CallerTurn {
   public:
    explicit CallerTurn(SerialQueue& queue);
    ~CallerTurn();
    CallerTurn(const CallerTurn&) = delete;
    CallerTurn& operator=(const CallerTurn&) = delete;

   private:
    SerialQueue& queue_;
    const SerialQueue* previous_;
  };

  bool runsInline() const;
  // Takes the queue for the calling thread when nothing runs or waits.
  bool enterIdle();
  void leave();
  void enqueue(std::shared_ptr<WorkItem> item);
  void run();

  const std::string label_;
  const std::shared_ptr<const QueueMarker> marker_;
  const std::shared_ptr<Clock> clock_;
  const bool syncOnCallingThread_;
  int wakerToken_ = 0;

  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<WorkItem>> ready_;
  std::multimap<Clock::Uptime, std::shared_ptr<WorkItem>> delayed_;
  bool stopping_ = false;
  // A block runs: on the worker, or on a calling thread (callerTurn_).
  bool busy_ = false;
  bool callerTurn_ = false;

  std::thread worker_;
};

}  // namespace mivela
