/*
 * Runs blocks one at a time on a worker thread, in order, with delayed blocks timed by a
 * replaceable clock. Work enters `ready_` directly or by way of `delayed_`, and run() moves due
 * items across and performs them. A calling thread can also take a turn itself when the queue is
 * idle: enterIdle() claims it and CallerTurn gives it back. `busy_` keeps the two kinds of turn
 * apart, and mutex_ guards this shared state.
 */
#include "mivela/platform/SerialQueue.h"

#include <pthread.h>

#include <exception>

#include "mivela/platform/Log.h"

namespace mivela {
namespace {
// The queue whose turn this thread is running, or null. The worker keeps it set throughout run();
// CallerTurn sets it for one scope.
thread_local const SerialQueue* tCurrentQueue = nullptr;

const Logger& logger() {
  static const Logger log("SerialQueue");
  return log;
}
}  // namespace

SerialQueue::SerialQueue(std::string label, Options options)
    : label_(std::move(label)),
      marker_(std::move(options.marker)),
      clock_(options.clock ? std::move(options.clock) : Clock::system()),
      syncOnCallingThread_(options.syncOnCallingThread) {
  wakerToken_ = clock_->addWaker([this] {
    // Taking the lock means the signal cannot slip in between the worker reading the clock and
    // starting to wait.
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  });
  // Started last, because run() uses the clock and the other state set up above.
  worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    // A block running on a calling thread still uses the queue when it ends.
    wake_.wait(lock, [this] { return !callerTurn_ || tCurrentQueue == this; });
  }
  wake_.notify_all();
  clock_->removeWaker(wakerToken_);
  if (worker_.get_id() == std::this_thread::get_id()) {
    // The last owner let go from inside the queue's own work.
    worker_.detach();
  } else if (worker_.joinable()) {
    worker_.join();
  }
}

void SerialQueue::async(std::function<void()> block) { enqueue(WorkItem::make(std::move(block))); }

void SerialQueue::async(std::shared_ptr<WorkItem> item) { enqueue(std::move(item)); }

std::shared_ptr<WorkItem> SerialQueue::asyncAfter(Clock::Duration delay, std::function<void()> block) {
  auto item = WorkItem::make(std::move(block));
  asyncAfter(delay, item);
  return item;
}

void SerialQueue::asyncAfter(Clock::Duration delay, std::shared_ptr<WorkItem> item) {
  const auto deadline = clock_->uptime() + delay;
  {
    std::lock_guard lock(mutex_);
    delayed_.emplace(deadline, std::move(item));
  }
  // The new deadline may be earlier than the one the worker sleeps for, so it has to work out its
  // wait again.
  wake_.notify_all();
}

bool SerialQueue::isCurrent() const { return tCurrentQueue == this; }

const SerialQueue* SerialQueue::current() { return tCurrentQueue; }

bool SerialQueue::currentCarries(const QueueMarker& marker) {
  // Markers match by address, not by content.
  return tCurrentQueue != nullptr && tCurrentQueue->marker_.get() == &marker;
}

bool SerialQueue::runsInline() const {
  if (isCurrent()) return true;
  return marker_ != nullptr && currentCarries(*marker_);
}

// Claims the queue for the calling thread, and refuses if that would overtake running, pending or
// already due work. After true, leave() must follow, or the worker stays blocked by `busy_`.
bool SerialQueue::enterIdle() {
  std::lock_guard lock(mutex_);
  if (busy_ || stopping_ || !ready_.empty()) return false;
  if (!delayed_.empty() && delayed_.begin()->first <= clock_->uptime()) return false;
  busy_ = true;
  callerTurn_ = true;
  return true;
}

void SerialQueue::leave() {
  {
    std::lock_guard lock(mutex_);
    busy_ = false;
    callerTurn_ = false;
  }
  // Wakes the worker for items queued during the turn, and a destructor waiting for the turn to
  // end.
  wake_.notify_all();
}

// Expects enterIdle() to have succeeded. The previous queue is remembered so that turns on
// different queues can nest.
SerialQueue::CallerTurn::CallerTurn(SerialQueue& queue) : queue_(queue), previous_(tCurrentQueue) {
  tCurrentQueue = &queue_;
}

SerialQueue::CallerTurn::~CallerTurn() {
  tCurrentQueue = previous_;
  queue_.leave();
}

void SerialQueue::enqueue(std::shared_ptr<WorkItem> item) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(item));
  }
  wake_.notify_all();
}

void SerialQueue::run() {
  tCurrentQueue = this;
  // Thread names are limited to 15 characters; keep the distinctive tail.
  const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
  pthread_setname_np(pthread_self(), name.c_str());

  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = clock_->uptime();
    // Due items join behind work already waiting, earliest deadline first.
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      ready_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!ready_.empty() && !busy_) {
      auto item = std::move(ready_.front());
      ready_.pop_front();
      busy_ = true;
      // Unlocked while the block runs, so it can add work to this same queue without deadlock.
      lock.unlock();
      // A block that throws loses its own work, never the queue or the
      // process.
      try {
        item->perform();
      } catch (const std::exception& failure) {
        logger().error("a block on " + label_ + " failed: " + failure.what());
      } catch (...) {
        logger().error("a block on " + label_ + " failed");
      }
      // Released before locking again, because destroying what the block captured may call back
      // into the queue.
      item.reset();
      lock.lock();
      busy_ = false;
      continue;
    }
    if (stopping_ && ready_.empty()) break;  // pending immediate work drains first; delayed work is dropped
    // A manual clock does not move with real time, so a timed wait would be meaningless; its waker
    // signals instead. Spurious wakes do no harm, as the loop checks everything again.
    if (delayed_.empty() || clock_->isManual()) {
      wake_.wait(lock);
    } else {
      const auto wait = delayed_.begin()->first - now;
      wake_.wait_for(lock, wait);
    }
  }
  tCurrentQueue = nullptr;
}

}  // namespace mivela
