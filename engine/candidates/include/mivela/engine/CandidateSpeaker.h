#pragma once
// Reads a chosen candidate or its translation aloud; the speech subsystem's
// router implements it. Called on the main thread; failures only end the
// speech. Shared by whoever wires the composition model; the programs hand
// theirs to KeyViewModel::setSpeaker, since the engine cannot build one.

#include <string>

namespace mivela {

class CandidateSpeaker {
 public:
  virtual ~CandidateSpeaker() = default;
  // `languageCode` is a language such as "en", or "auto" to let the speaker
  // decide.
  virtual void speak(const std::string& text, const std::string& languageCode) = 0;
  // Ends whatever is being said or prepared.
  virtual void stop() {}
};

}  // namespace mivela
