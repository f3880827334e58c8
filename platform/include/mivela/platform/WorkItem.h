#pragma once
// A unit of queued work that can be cancelled before it runs. Shared by the
// poster and the queue; cancel() may be called from any thread.

#include <atomic>
#include <functional>
#include <memory>

namespace mivela {

class WorkItem {
 public:
  explicit WorkItem(std::function<void()> block) : block_(std::move(block)) {}

  static std::shared_ptr<WorkItem> make(std::function<void()> block) {
    return std::make_shared<WorkItem>(std::move(block));
  }

  // A cancelled item that has not started yet never runs.
  void cancel() { cancelled_.store(true, std::memory_order_release); }
  bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Runs the block unless cancelled; an item runs at most once.
  void perform() {
    if (isCancelled() || performed_.exchange(true)) return;
    if (block_) block_();
    block_ = nullptr;
  }

 private:
  std::function<void()> block_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> performed_{false};
};

}  // namespace mivela
