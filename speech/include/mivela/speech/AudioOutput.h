#pragma once
// Where a player's decoded audio goes: the default sound device through
// PortAudio, or the null output that accepts every frame at once (tests and
// machines without a sound device). One stream at a time, written from one
// thread (the player's).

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
  NullAudioOutput();
  std::optional<std::string> open(const AudioFormat& format) override;
  bool write(const float* samples, std::uint32_t frames) override;
  void close(bool discard) override;

  // What the streams so far received, for tests. Any thread.
  std::uint64_t framesWritten() const;
  AudioFormat lastFormat() const;

 private:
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
