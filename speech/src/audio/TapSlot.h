#pragma once
// The one tap of an input engine, shared between the owner's thread (install,
// remove) and the capture thread (deliver). Any thread.

#include <cstdint>
#include <mutex>

#include "mivela/speech/AudioInputEngine.h"

namespace mivela {

class TapSlot {
 public:
  bool install(std::uint32_t bufferSize, AudioInputEngine::TapBlock block) {
    std::lock_guard lock(mutex_);
    if (block_) return false;
    bufferSize_ = bufferSize == 0 ? 4096 : bufferSize;
    block_ = std::move(block);
    return true;
  }
  void remove() {
    std::lock_guard lock(mutex_);
    block_ = nullptr;
  }
  std::uint32_t bufferSize() const {
    std::lock_guard lock(mutex_);
    return bufferSize_;
  }
  // Calls the block under the lock, so a removal waits for a delivery in
  // flight and no block runs after remove() returns.
  void deliver(const std::shared_ptr<const AudioPCMBuffer>& buffer, const AudioTime& time) const {
    std::lock_guard lock(mutex_);
    if (block_) block_(buffer, time);
  }

 private:
  mutable std::mutex mutex_;
  std::uint32_t bufferSize_ = 4096;
  AudioInputEngine::TapBlock block_;
};

}  // namespace mivela
