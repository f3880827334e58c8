#pragma once
// Where a player's decoded audio goes: the default sound device through
// PortAudio, or the null output that takes the frames as fast as a device
// would play them (machines without a sound device, tests). One stream at a
// time, written from one thread (the player's).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mivela/speech/AudioPCMBuffer.h"

namespace mivela {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Opens a stream of interleaved float frames; nothing on success, else why.
  virtual std::optional<std::string> open(const AudioFormat& format) = 0;
  // Blocks until the frames are taken; false when the stream failed.
  virtual bool write(const float* samples, std::uint32_t frames) = 0;
  // Lets what was written play out (unless `discard`) and closes the stream.
  virtual void close(bool discard) = 0;

  // The null output when $MIVELA_AUDIO_OUTPUT is "null" or no output device
  // exists, else the default device through PortAudio.
  static std::shared_ptr<AudioOutput> makeDefault();
};

class NullAudioOutput final : public AudioOutput {
 public:
  // `realTime`: a write blocks while more than `kBuffer` of sound is ahead of
  // the clock, and a closing that keeps the sound waits until it has played.
  // `instant`: every frame is taken at once (checks that play nothing).
  enum class Pace { realTime, instant };
  static constexpr std::chrono::milliseconds kBuffer{100};

  explicit NullAudioOutput(Pace pace = Pace::realTime);
  std::optional<std::string> open(const AudioFormat& format) override;
  bool write(const float* samples, std::uint32_t frames) override;
  void close(bool discard) override;

  // What the streams so far received, for tests. Any thread.
  std::uint64_t framesWritten() const;
  AudioFormat lastFormat() const;

 private:
  // When the stream's first `frames` frames will have been heard.
  std::chrono::steady_clock::time_point playedAt(std::uint64_t frames) const;

  Pace pace_;
  struct State;
  std::shared_ptr<State> state_;
};

class PortAudioOutput final : public AudioOutput {
 public:
  PortAudioOutput();
  ~PortAudioOutput() override;
  PortAudioOutput(const PortAudioOutput&) = delete;
  PortAudioOutput& operator=(const PortAudioOutput&) = delete;

  std::optional<std::string> open(const AudioFormat& format) override;
  bool write(const float* samples, std::uint32_t frames) override;
  void close(bool discard) override;

  // Whether PortAudio offers a default output device.
  static bool hasOutputDevice();

 private:
  int initError_ = 0;
  void* stream_ = nullptr;
};

}  // namespace mivela
