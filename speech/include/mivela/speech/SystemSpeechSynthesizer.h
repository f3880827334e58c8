#pragma once
// The system voice's synthesizer as the speech router drives it: speak an
// utterance, stop at once, and tell a delegate when an utterance starts,
// finishes or is cancelled (on a thread of its own). The programs use the
// espeak-ng one (EspeakSpeechSynthesizer); tests use a stand-in. Called on
// the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mivela/speech/SpeechSynthesizer.h"

namespace mivela {

struct SpeechUtterance {
  std::string text;
  std::optional<SpeechSynthesisVoice> voice;  // none: the default voice
  float rate = SpeechSynthesizer::kDefaultSpeechRate;
};

struct SpeechSynthesizerDelegate {
  std::function<void(const SpeechUtterance*)> didStart;
  std::function<void(const SpeechUtterance*)> didFinish;
  std::function<void(const SpeechUtterance*)> didCancel;
};

class SystemSpeechSynthesizer {
 public:
  virtual ~SystemSpeechSynthesizer() = default;
  virtual void setDelegate(std::shared_ptr<SpeechSynthesizerDelegate> delegate) = 0;
  virtual void speak(std::shared_ptr<SpeechUtterance> utterance) = 0;
  virtual void stopSpeaking() = 0;
};

// espeak-ng into memory, played through an AudioPlayer on the default output.
class EspeakSpeechSynthesizer final : public SystemSpeechSynthesizer {
 public:
  EspeakSpeechSynthesizer();
  ~EspeakSpeechSynthesizer() override;
  void setDelegate(std::shared_ptr<SpeechSynthesizerDelegate> delegate) override;
  void speak(std::shared_ptr<SpeechUtterance> utterance) override;
  void stopSpeaking() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace mivela
