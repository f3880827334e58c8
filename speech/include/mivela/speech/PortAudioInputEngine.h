#pragma once
// The microphone through PortAudio: a blocking input stream in 32-bit float at
// the device's default rate (at most two channels), read on a capture thread
// of its own in buffers of the tap's size. Without an input device it does
// not start and says why. Used from the owner's thread; see AudioInputEngine.

#include <memory>
#include <string>

#include "mivela/speech/AudioInputEngine.h"

namespace mivela {

struct PortAudioInputEngineOptions {
  // The input device's name as PortAudio lists it; empty: the default input.
  std::string deviceName = {};
};

class PortAudioInputEngine final : public AudioInputEngine {
 public:
  explicit PortAudioInputEngine(PortAudioInputEngineOptions options = {});
  ~PortAudioInputEngine() override;
  PortAudioInputEngine(const PortAudioInputEngine&) = delete;
  PortAudioInputEngine& operator=(const PortAudioInputEngine&) = delete;

  AudioFormat inputFormat() override;
  bool installTap(std::uint32_t bufferSize, const AudioFormat& format, TapBlock block) override;
  void removeTap() override;
  void prepare() override {}
  std::optional<AudioEngineError> start() override;
  void stop() override;
  void reset() override {}
  bool isRunning() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mivela
