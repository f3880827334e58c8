/*
 * Stands in for a microphone by replaying a sound file into the installed tap. start() opens the
 * file and launches a thread that reads it one buffer at a time, delivers each buffer with its
 * position, and in real-time mode waits until that buffer's duration has passed. The mutex and
 * condition variable carry the stop request to the thread and the end of the file back to
 * waitUntilEnd(). The source counts as running until stop(), even after the file has ended.
 */
#include "mivela/speech/FileCaptureSource.h"

#include <sndfile.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "TapSlot.h"
#include "mivela/speech/PortAudioInputEngine.h"

namespace mivela {

struct FileCaptureSource::Impl {
  FileCaptureSourceOptions options;
  TapSlot tap;
  std::atomic<bool> running{false};
  std::thread thread;

  // Guarded by mutex: the stop request and the end of the file.
  std::mutex mutex;
  std::condition_variable changed;
  bool stopRequested = false;
  bool reachedEnd = false;

  void replay(SNDFILE* file, AudioFormat format, std::uint32_t frames) {
    const auto begin = std::chrono::steady_clock::now();
    std::int64_t sampleTime = 0;
    for (;;) {
      // A fresh buffer for each read, since a receiver may hold on to the shared pointer after
      // delivery.
      auto buffer = AudioPCMBuffer::make(format, frames);
      if (!buffer) break;
      const sf_count_t read = sf_readf_float(file, buffer->samples(), frames);
      if (read <= 0) break;
      // The last read may be short, so the length is set from what was read.
      buffer->setFrameLength(static_cast<std::uint32_t>(read));
      const double seconds = static_cast<double>(sampleTime) / format.sampleRate;
      tap.deliver(buffer, AudioTime{sampleTime, seconds});
      sampleTime += read;
      std::unique_lock lock(mutex);
      if (options.realTime) {
        // Due times count from the start of the replay, so small delays don't add up. With 1600
        // frames at 16000 Hz the second buffer goes out 0.1 s after the start and the third 0.2 s
        // after it.
        const auto due = begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(sampleTime / format.sampleRate));
        // Waiting on the condition instead of sleeping lets stop() cut the pause short.
        changed.wait_until(lock, due, [&] { return stopRequested; });
      }
      if (stopRequested) break;
    }
    // The thread owns the file from start() on and closes it here on every way out of the loop.
    sf_close(file);
    {
      std::lock_guard lock(mutex);
      reachedEnd = true;
    }
    changed.notify_all();
  }
};

FileCaptureSource::FileCaptureSource(FileCaptureSourceOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

FileCaptureSource::~FileCaptureSource() { stop(); }

// Opens the file just to read its header; an unreadable file gives a default-constructed format.
AudioFormat FileCaptureSource::inputFormat() {
  SF_INFO info{};
  SNDFILE* file = sf_open(impl_->options.file.c_str(), SFM_READ, &info);
  if (!file) return {};
  sf_close(file);
  return AudioFormat{static_cast<double>(info.samplerate), static_cast<std::uint32_t>(info.channels)};
}

// The requested format is ignored: buffers arrive in the file's own format.
bool FileCaptureSource::installTap(std::uint32_t bufferSize, const AudioFormat&, TapBlock block) {
  return impl_->tap.install(bufferSize, std::move(block));
}

void FileCaptureSource::removeTap() { impl_->tap.remove(); }

std::optional<AudioEngineError> FileCaptureSource::start() {
  // This also holds after the file has ended, so replaying it needs a stop() first, which joins
  // the old thread too.
  if (impl_->running.load()) return std::nullopt;
  SF_INFO info{};
  SNDFILE* file = sf_open(impl_->options.file.c_str(), SFM_READ, &info);
  if (!file) {
    return AudioEngineError{-1, "cannot read the capture file " + impl_->options.file.string() + ": " +
                                    sf_strerror(nullptr)};
  }
  const AudioFormat format{static_cast<double>(info.samplerate), static_cast<std::uint32_t>(info.channels)};
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopRequested = false;
    impl_->reachedEnd = false;
  }
  impl_->running = true;
  impl_->thread = std::thread(
      [impl = impl_.get(), file, format, frames = impl_->tap.bufferSize()] { impl->replay(file, format, frames); });
  return std::nullopt;
}

// Must be called from a thread other than the replay thread, which it joins.
void FileCaptureSource::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopRequested = true;
  }
  impl_->changed.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->running = false;
}

bool FileCaptureSource::isRunning() const { return impl_->running.load(); }

// False on timeout or when the source is not running; true at once if the end was already reached.
bool FileCaptureSource::waitUntilEnd(std::chrono::milliseconds timeout) {
  if (!impl_->running.load()) return false;
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->reachedEnd; });
}

std::shared_ptr<AudioInputEngine> AudioInputEngine::makeDefault() {
  if (const char* file = std::getenv("MIVELA_CAPTURE_FILE"); file && *file) {
    return std::make_shared<FileCaptureSource>(FileCaptureSourceOptions{.file = file, .realTime = true});
  }
  return std::make_shared<PortAudioInputEngine>();
}

}  // namespace mivela
