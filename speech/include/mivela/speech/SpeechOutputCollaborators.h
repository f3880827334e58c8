#pragma once
// What a program's speech router and pronunciation player read aloud with,
// gathered once by its composition root: the main queue, the stored
// speech-synthesis settings and speech rate, the cloud voice, the audio cache
// and the local Kokoro voice. Main thread; the pointed-to objects outlive
// what is built from them.

#include <functional>
#include <string>
#include <utility>

#include "mivela/core/TTSCustomConfig.h"
#include "mivela/speech/CustomTTSManager.h"
#include "mivela/speech/KokoroTTS.h"

namespace mivela {

class MainQueue;
class TTSAudioCache;

struct SpeechOutputCollaborators {
  MainQueue* mainQueue = nullptr;
  std::function<TTSCustomConfig()> loadConfig = nullptr;
  std::function<float()> rateMultiplier = nullptr;
  CustomTTSManager* cloudVoice = nullptr;
  TTSAudioCache* cache = nullptr;
  KokoroTTS* localVoice = nullptr;
};

// InterpretationSpeakerOptions or SpeechAudioPlayerOptions over
// `collaborators`, which name these members alike.
template <typename Options>
Options speechOutputOptions(const SpeechOutputCollaborators& collaborators) {
  Options options;
  options.mainQueue = collaborators.mainQueue;
  options.loadConfig = collaborators.loadConfig;
  options.rateMultiplier = collaborators.rateMultiplier;
  options.synthesize = [cloud = collaborators.cloudVoice](std::string text, const TTSCustomConfig& config,
                                                          CustomTTSManager::Completion done) {
    return cloud->synthesize(std::move(text), config, std::move(done));
  };
  options.cache = collaborators.cache;
  options.localSpeak = [local = collaborators.localVoice](std::string text, std::function<void()> onStart,
                                                          std::function<void()> onDone, float rate) {
    return local->speak(std::move(text), std::move(onStart), std::move(onDone), rate);
  };
  options.localStop = [local = collaborators.localVoice] { local->stop(); };
  return options;
}

}  // namespace mivela
