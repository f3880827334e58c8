#pragma once
// Injectable time source. Services read wall time (dates, "once a day") and
// uptime (delays, timeouts) through it so tests can drive time by hand.
// SystemClock and ManualClock are safe to use from any thread.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace mivela {

class Clock {
 public:
  using WallTime = std::chrono::system_clock::time_point;
  using Uptime = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual WallTime now() const = 0;
  virtual Uptime uptime() const = 0;

  // Registers a callback that runs whenever time moves by hand, so waiters
  // blocked on a deadline can look again. Real time never calls it.
  // Returns a token for removeWaker; 0 when the clock never jumps.
  virtual int addWaker(std::function<void()>) { return 0; }
  virtual void removeWaker(int) {}
  // True when deadlines must be waited for without an OS timeout.
  virtual bool isManual() const { return false; }

  // The process-wide real clock.
  static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
 public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  Uptime uptime() const override { return std::chrono::steady_clock::now(); }
};

// A clock that only moves when told to. Starts at the given wall time.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime start = WallTime{std::chrono::seconds{1'800'000'000}});

  WallTime now() const override;
  Uptime uptime() const override;
  void advance(Duration by);
  void setNow(WallTime wall);

  int addWaker(std::function<void()> waker) override;
  void removeWaker(int token) override;
  bool isManual() const override { return true; }

 private:
  void wakeAll();

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  WallTime wall_;
  Uptime uptime_{};

  // Guarded by wakersMutex_.
  std::mutex wakersMutex_;
  std::map<int, std::function<void()>> wakers_;
  int nextToken_ = 1;
};

}  // namespace mivela
