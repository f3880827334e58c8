#pragma once
// A voice input manager for the voice pages' tests: the real manager over
// the scripted dictation engine of the speech tests, a capture input that
// never delivers audio (its start fails when the test says so), no speech
// output and no cloud.

#include <filesystem>
#include <memory>

#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/speech/AudioInputEngine.h"
#include "mivela/speech/VoiceInputManager.h"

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

inline std::shared_ptr<VoiceInputManager> makeVoiceManager(MainQueue& mainQueue, std::shared_ptr<UserDefaults> defaults,
                                                           std::shared_ptr<AudioInputEngine> input,
                                                           SpeechTranscriberManager& transcriber,
                                                           const std::filesystem::path& folder) {
  return VoiceInputManager::make({
      .mainQueue = &mainQueue,
      .defaults = std::move(defaults),
      .audioInput = std::move(input),
      .transcriber = &transcriber,
      .segmentDirectory = folder / "segments",
      .loadSpeechConfig = [] { return SpeechCustomConfig{}; },
      // No cloud in these tests: nothing is ever sent.
      .transcribe = [](const std::filesystem::path&, const SpeechCustomConfig&, std::string,
                       CustomSpeechManager::Completion) { return std::shared_ptr<HttpTask>(); },
      .requestRecordPermission = nullptr,
      .bindSpeechOutput = [](std::function<void()>, std::function<void()>) {},
      .stopSpeechOutput = [] {},
      .player = nullptr,
  });
}

}  // namespace mivela::test
