#pragma once
// The composition model's candidate speaker, read aloud by the speech router
// (the input method's composition root passes its router). Main thread.

#include <memory>
#include <string>

#include "mivela/engine/CandidateSpeaker.h"
#include "mivela/speech/InterpretationSpeaker.h"

namespace mivela {

class InterpretationCandidateSpeaker final : public CandidateSpeaker {
 public:
  explicit InterpretationCandidateSpeaker(InterpretationSpeaker& speaker) : speaker_(speaker) {}
  void speak(const std::string& text, const std::string& languageCode) override {
    speaker_.speak(text, languageCode.empty() ? std::string("auto") : languageCode);
  }
  void stop() override { speaker_.stop(); }

 private:
  InterpretationSpeaker& speaker_;
};

}  // namespace mivela
