#pragma once
// The collaborators that the speech router and the pronunciation player use
// when their options leave them out: the stored speech-synthesis
// configuration, the speech-rate setting, the cloud client, the Kokoro voice,
// the audio-file player and the espeak-ng system voice. Both option types
// name these members alike.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "mivela/core/SpeechRate.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/speech/AudioPlayer.h"
#include "mivela/speech/CustomTTSManager.h"
#include "mivela/speech/KokoroTTS.h"
#include "mivela/speech/SystemSpeechSynthesizer.h"

namespace mivela {

template <typename Options>
void fillSpeechOutputDefaults(Options& options) {
  if (!options.loadConfig) options.loadConfig = [] { return TTSConfigStorage::shared().load(); };
  if (!options.rateMultiplier) options.rateMultiplier = [] { return speechRateMultiplier(); };
  if (!options.synthesize) {
    options.synthesize = [](std::string text, const TTSCustomConfig& config, CustomTTSManager::Completion done) {
      return CustomTTSManager::shared().synthesize(std::move(text), config, std::move(done));
    };
  }
  if (!options.localSpeak) {
    options.localSpeak = [](std::string text, std::function<void()> onStart, std::function<void()> onDone, float rate) {
      return KokoroTTS::shared().speak(std::move(text), std::move(onStart), std::move(onDone), rate);
    };
    options.localStop = [] { KokoroTTS::shared().stop(); };
  }
  if (!options.makePlayer) {
    options.makePlayer = [](std::string bytes, std::string& error) { return AudioPlayer::make(std::move(bytes), error); };
  }
  if (!options.makeSynthesizer) {
    options.makeSynthesizer = [] { return std::make_unique<EspeakSpeechSynthesizer>(); };
  }
}

}  // namespace mivela
