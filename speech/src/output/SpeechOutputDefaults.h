#pragma once
// The collaborators of the speech router and the pronunciation player, which
// name these members alike: the main queue, the stored speech-synthesis
// configuration, the speech-rate setting, the cloud client, the audio cache
// and the Kokoro voice are required; the audio-file player and the espeak-ng
// system voice have defaults of their own.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "mivela/speech/AudioPlayer.h"
#include "mivela/speech/SystemSpeechSynthesizer.h"

namespace mivela {

// The main queue, once every required collaborator is known to be there;
// throws std::invalid_argument naming `owner` otherwise.
template <typename Options>
MainQueue& requireSpeechOutputCollaborators(Options& options, const char* owner) {
  if (!options.mainQueue || !options.loadConfig || !options.rateMultiplier || !options.synthesize || !options.cache ||
      !options.localSpeak || !options.localStop) {
    throw std::invalid_argument(std::string(owner) +
                                " needs the main queue, the speech settings, the rate, the cloud voice, the audio "
                                "cache and the local voice");
  }
  if (!options.makePlayer) {
    options.makePlayer = [](std::string bytes, std::string& error) { return AudioPlayer::make(std::move(bytes), error); };
  }
  if (!options.makeSynthesizer) {
    options.makeSynthesizer = [] { return std::make_unique<EspeakSpeechSynthesizer>(); };
  }
  return *options.mainQueue;
}

}  // namespace mivela
