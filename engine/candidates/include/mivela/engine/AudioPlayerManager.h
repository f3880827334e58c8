#pragma once
// The pronunciation player that the result panels speak through: play a
// text, stop, and a published flag that is true while something is being
// spoken. The speech subsystem implements it; until a program wires speech
// output it passes the silent player, which never plays. Main thread: calls
// and changes of `isPlaying` happen there. Owned by the program's wiring and
// shared by the views that observe it.

#include <optional>
#include <string>

#include "mivela/platform/Published.h"

namespace mivela {

class AudioPlayerManager {
 public:
  AudioPlayerManager() = default;
  virtual ~AudioPlayerManager() = default;
  AudioPlayerManager(const AudioPlayerManager&) = delete;
  AudioPlayerManager& operator=(const AudioPlayerManager&) = delete;

  // Stops what is playing and speaks `text` at `rate` (0.5 is the normal
  // pace); an empty text does nothing. Without `languageTag` the language
  // comes from the text itself.
  virtual void play(const std::string& text, const std::optional<std::string>& languageTag, float rate) = 0;
  // Stops every playback and clears `isPlaying`.
  virtual void stop() = 0;

  // True from the start of a playback until it ends or is stopped.
  Published<bool> isPlaying{false};
};

// The player of a program without speech output: it never plays, so
// `isPlaying` stays false.
class SilentAudioPlayerManager final : public AudioPlayerManager {
 public:
  void play(const std::string&, const std::optional<std::string>&, float) override {}
  void stop() override {}
};

}  // namespace mivela
