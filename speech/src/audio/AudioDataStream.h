#pragma once
// The stream of captured buffers between the capture thread and the consumer:
// unbounded, in capture order, ended once by the producer. Yielding takes a
// short lock and never waits for the consumer. Safe from any thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "AudioData.h"

namespace mivela {

class AudioDataStream {
 public:
  // Producer side. Buffers yielded after finish() are dropped.
  void yield(AudioData data);
  void finish();

  // Consumer side. The next buffer, waiting up to `timeout`; nothing on
  // timeout or when the stream has ended and every buffer was taken.
  std::optional<AudioData> next(std::chrono::milliseconds timeout);
  // Every buffer waiting now, without waiting.
  std::vector<AudioData> takeAvailable();
  // True once the producer has ended the stream (buffers may still wait).
  bool isFinished() const;
  std::size_t pendingCount() const;

  // Called on the producing thread after each buffer and after the end, so a
  // consumer on another thread can schedule a read (post to the main queue).
  void setOnArrival(std::function<void()> callback);

 private:
  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<AudioData> pending_;
  bool finished_ = false;
  std::function<void()> onArrival_;
};

}  // namespace mivela
