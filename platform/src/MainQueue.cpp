/*
 * Runs posted blocks on the thread that pumps the queue. Immediate items wait in ready_, while
 * delayed ones wait in delayed_ until pump() finds their deadline reached and moves them over.
 * Posting wakes a thread waiting in pumpUntil() and calls the waker, through which an outside
 * event loop can learn that it should pump.
 */
#include "mivela/platform/MainQueue.h"

namespace mivela {

// The constructing thread becomes the owner until bindToCurrentThread() names another.
MainQueue::MainQueue(std::shared_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : Clock::system()), owner_(std::this_thread::get_id()) {}

MainQueue& MainQueue::shared() {
  static MainQueue queue;
  return queue;
}

void MainQueue::post(std::function<void()> block) { post(WorkItem::make(std::move(block))); }

void MainQueue::post(std::shared_ptr<WorkItem> item) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(item));
  }
  arrived_.notify_all();
  // Called after the lock is released, because notifyWaker() takes the same mutex.
  notifyWaker();
}

std::shared_ptr<WorkItem> MainQueue::postAfter(Clock::Duration delay, std::function<void()> block) {
  auto item = WorkItem::make(std::move(block));
  postAfter(delay, item);
  return item;
}

void MainQueue::postAfter(Clock::Duration delay, std::shared_ptr<WorkItem> item) {
  const auto deadline = clock_->uptime() + delay;
  {
    std::lock_guard lock(mutex_);
    delayed_.emplace(deadline, std::move(item));
  }
  arrived_.notify_all();
  notifyWaker();
}

void MainQueue::runOrPost(std::function<void()> block) {
  if (isCurrentThread()) {
    // On the owner thread the block runs at once, ahead of anything already queued.
    block();
  } else {
    post(std::move(block));
  }
}

bool MainQueue::isCurrentThread() const {
  std::lock_guard lock(mutex_);
  return owner_ == std::this_thread::get_id();
}

void MainQueue::bindToCurrentThread() {
  std::lock_guard lock(mutex_);
  owner_ = std::this_thread::get_id();
}

// Runs until nothing is ready, including items posted by the blocks themselves, and returns how
// many were not cancelled.
std::size_t MainQueue::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::shared_ptr<WorkItem> item;
    {
      std::lock_guard lock(mutex_);
      const auto now = clock_->uptime();
      while (!delayed_.empty() && delayed_.begin()->first <= now) {
        // Due items join the end: with A ready and B due at 5, a pump at 10 runs A, then B.
        ready_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
      }
      if (ready_.empty()) break;
      item = std::move(ready_.front());
      ready_.pop_front();
    }
    if (!item->isCancelled()) ++ran;
    // Runs without the lock, so a block may post to this queue.
    item->perform();
  }
  return ran;
}

std::optional<Clock::Duration> MainQueue::timeUntilNextDeadline() const {
  std::lock_guard lock(mutex_);
  if (!ready_.empty()) return Clock::Duration::zero();
  if (delayed_.empty()) return std::nullopt;
  // A deadline of 50 at uptime 30 gives 20. One already passed gives zero, not a negative wait.
  const auto wait = delayed_.begin()->first - clock_->uptime();
  return wait < Clock::Duration::zero() ? Clock::Duration::zero() : wait;
}

bool MainQueue::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto limit = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (std::chrono::steady_clock::now() >= limit) return done();
    // Waits in slices of at most 10 ms, so done() and the delayed items are checked again even if
    // no post arrives.
    arrived_.wait_until(lock, std::min(limit, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
  }
}

void MainQueue::setWaker(std::function<void()> waker) {
  {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
  }
  // Signals at once, so that work posted before the waker was installed is noticed.
  notifyWaker();
}

void MainQueue::notifyWaker() {
  std::function<void()> waker;
  {
    std::lock_guard lock(mutex_);
    waker = waker_;
  }
  if (waker) waker();
}

}  // namespace mivela
