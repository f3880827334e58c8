#pragma once
// Captures the microphone through an audio input engine and delivers its
// buffers, unchanged, as a stream of AudioData. The voice-input session owns
// one, starts and stops it once per turn, and mutes it while the program
// speaks or pauses it while a turn is paused: muted or paused buffers are
// dropped at the tap, not held back. Used on the main thread; the tap runs on
// the engine's capture thread and only reads the two flags and yields.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "AudioDataStream.h"
#include "mivela/speech/AudioInputEngine.h"

namespace mivela {

class SpeechRecorder {
 public:
  static constexpr std::uint32_t kTapBufferSize = 4096;

  struct StartResult {
    std::shared_ptr<AudioDataStream> stream;  // null on failure
    std::optional<AudioEngineError> error;
    bool ok() const { return stream != nullptr; }
  };

  explicit SpeechRecorder(std::shared_ptr<AudioInputEngine> engine);
  ~SpeechRecorder();
  SpeechRecorder(const SpeechRecorder&) = delete;
  SpeechRecorder& operator=(const SpeechRecorder&) = delete;

  // Replaces any running capture and its stream. On failure the tap is
  // removed again and no stream stays open; a later start can succeed.
  [[nodiscard]] StartResult start();
  // Stops capture and ends the stream. Harmless when never started.
  void stop();

  bool isMuted() const { return state_->muted.load(); }
  void setMuted(bool muted) { state_->muted = muted; }
  bool isPaused() const { return state_->paused.load(); }
  void setPaused(bool paused) { state_->paused = paused; }

 private:
  // What the tap reads; it holds this weakly so a late buffer after the
  // recorder is gone does nothing.
  struct State {
    std::atomic<bool> muted{false};
    std::atomic<bool> paused{false};
    // Guarded by mutex: the producing end of the current stream.
    std::mutex mutex;
    std::shared_ptr<AudioDataStream> output;
  };

  const std::shared_ptr<AudioInputEngine> engine_;
  const std::shared_ptr<State> state_;
};

}  // namespace mivela
