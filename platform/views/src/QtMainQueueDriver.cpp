/*
 * Joins a MainQueue to the Qt event loop: wakes from any thread become a queued pump on the main
 * thread, and a single-shot timer brings the next one when delayed work falls due.
 */
#include "mivela/platform/QtMainQueueDriver.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>

#include "mivela/platform/MainQueue.h"

namespace mivela {
namespace {

// Lives on the main thread; wakes arrive from any thread as queued calls.
class Driver : public QObject {
 public:
  explicit Driver(MainQueue& queue) : queue_(queue) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { pump(); });
  }
  ~Driver() override { queue_.setWaker(nullptr); }

  void wake() {
    if (pending_.exchange(true)) return;
    QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection);
  }

 private:
  void pump() {
    // Cleared before pumping, so that work posted during the pump queues another; cleared
    // afterwards, that wake would be lost.
    pending_ = false;
    queue_.pump();
    if (const auto wait = queue_.timeUntilNextDeadline()) {
      // Rounded up, 1.2 ms to 2, because a timer set too short would pump before the work is due.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
      timer_.start(static_cast<int>(std::max<long long>(ms, 0)));
    }
  }

  MainQueue& queue_;
  QTimer timer_;
  std::atomic<bool> pending_{false};
};

}  // namespace

void installQtMainQueueDriver(MainQueue& queue) {
  queue.bindToCurrentThread();
  auto* driver = new Driver(queue);
  driver->setParent(QCoreApplication::instance());
  queue.setWaker([driver] { driver->wake(); });
}

}  // namespace mivela
