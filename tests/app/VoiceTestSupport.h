#pragma once
// A capture input for the voice pages' tests that never delivers audio (its
// start fails when the test says so); makeVoiceManager gives the real
// manager over it.

#include <optional>

#include "mivela/speech/AudioInputEngine.h"
#include "support/VoiceManager.h"

namespace mivela::test {

struct QuietInput final : AudioInputEngine {
  AudioFormat inputFormat() override { return AudioFormat{16000, 1}; }
  bool installTap(std::uint32_t, const AudioFormat&, TapBlock) override { return true; }
  void removeTap() override {}
  void prepare() override {}
  std::optional<AudioEngineError> start() override {
    if (fail) return AudioEngineError{.code = 5, .message = "no device"};
    running = true;
    return std::nullopt;
  }
  void stop() override { running = false; }
  void reset() override {}
  bool isRunning() const override { return running; }
  bool fail = false;
  bool running = false;
};

}  // namespace mivela::test
