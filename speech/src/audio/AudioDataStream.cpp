/*
 * Hands buffers from a producing thread to a consumer through a deque guarded by one mutex.
 * yield() and finish() change the state under the lock, then wake a blocked next() and run the
 * arrival callback with the lock released.
 */
#include "AudioDataStream.h"

namespace mivela {

void AudioDataStream::yield(AudioData data) {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    pending_.push_back(std::move(data));
    // Copied under the lock because setOnArrival() may replace it meanwhile, and called after
    // unlocking so that the callback can itself use the stream without deadlock.
    callback = onArrival_;
  }
  arrived_.notify_all();
  if (callback) callback();
}

void AudioDataStream::finish() {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    callback = onArrival_;
  }
  arrived_.notify_all();
  if (callback) callback();
}

std::optional<AudioData> AudioDataStream::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [&] { return !pending_.empty() || finished_; });
  // Tests the queue and not finished_, so buffers queued before the end still come out.
  if (pending_.empty()) return std::nullopt;
  AudioData data = std::move(pending_.front());
  pending_.pop_front();
  return data;
}

std::vector<AudioData> AudioDataStream::takeAvailable() {
  std::lock_guard lock(mutex_);
  std::vector<AudioData> taken(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_.clear();
  return taken;
}

bool AudioDataStream::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::size_t AudioDataStream::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void AudioDataStream::setOnArrival(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  onArrival_ = std::move(callback);
}

}  // namespace mivela
