#pragma once
// The real voice input manager for tests: over the given capture input and
// dictation engine, with no speech output and no cloud.

#include <filesystem>
#include <memory>

#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/speech/AudioInputEngine.h"
#include "mivela/speech/SpeechTranscriberManager.h"
#include "mivela/speech/VoiceInputManager.h"

namespace mivela::test {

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
