#include "mivela/platform/Clock.h"

namespace mivela {

std::shared_ptr<Clock> Clock::system() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

ManualClock::ManualClock(WallTime start) : wall_(start) {}

Clock::WallTime ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

Clock::Uptime ManualClock::uptime() const {
  std::lock_guard lock(mutex_);
  return uptime_;
}

void ManualClock::advance(Duration by) {
  {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    uptime_ += by;
  }
  wakeAll();
}

void ManualClock::setNow(WallTime wall) {
  {
    std::lock_guard lock(mutex_);
    wall_ = wall;
  }
  wakeAll();
}

int ManualClock::addWaker(std::function<void()> waker) {
  std::lock_guard lock(wakersMutex_);
  const int token = nextToken_++;
  wakers_.emplace(token, std::move(waker));
  return token;
}

void ManualClock::removeWaker(int token) {
  std::lock_guard lock(wakersMutex_);
  wakers_.erase(token);
}

void ManualClock::wakeAll() {
  // Wakers run under the lock so that removeWaker, once it returns, is final
  // and an owner may go away. A waker must not call back into the clock.
  std::lock_guard lock(wakersMutex_);
  for (auto& [token, waker] : wakers_) waker();
}

}  // namespace mivela
