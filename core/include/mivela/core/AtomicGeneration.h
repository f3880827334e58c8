#pragma once
// A lock-protected generation number that lets background work notice it has
// been superseded: the owner stores each new request's number, the work
// compares it with its own at its checkpoints. Any thread; owned by the
// component that numbers the requests.

#include <cstdint>
#include <mutex>

namespace mivela {

class AtomicGeneration {
 public:
  AtomicGeneration() = default;
  AtomicGeneration(const AtomicGeneration&) = delete;
  AtomicGeneration& operator=(const AtomicGeneration&) = delete;

  std::int64_t load() const {
    std::lock_guard guard(lock_);
    return storage_;
  }
  // The owner computes the next number itself; there is no read-and-write.
  void store(std::int64_t value) {
    std::lock_guard guard(lock_);
    storage_ = value;
  }

 private:
  // Guarded by lock_.
  mutable std::mutex lock_;
  std::int64_t storage_ = 0;
};

}  // namespace mivela
