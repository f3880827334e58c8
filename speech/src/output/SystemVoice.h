#pragma once
// The system voice as the speech router and the pronunciation player drive
// it: one synthesizer at a time, made when first needed or when a stalled one
// is replaced, and the utterance it was last handed. The synthesizer's
// callbacks are posted to the main queue and dropped once their owner is gone
// or another utterance has become current. Main thread only.

#include <functional>
#include <memory>

#include "mivela/speech/SystemSpeechSynthesizer.h"

namespace mivela {

class MainQueue;

class SystemVoice {
 public:
  using Maker = std::function<std::unique_ptr<SystemSpeechSynthesizer>()>;

  explicit SystemVoice(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

  // Makes `utterance` the current one, on the synthesizer there is or, when
  // there is none or `fresh`, on a new one from `make`. While `owner` lives,
  // the current utterance's finish or cancel forgets it and then runs
  // `onEnded`. Hand it to `speak` next.
  void take(std::shared_ptr<SpeechUtterance> utterance, bool fresh, const Maker& make, std::weak_ptr<const void> owner,
            std::function<void()> onEnded);
  void speak(const std::shared_ptr<SpeechUtterance>& utterance) { synthesizer_->speak(utterance); }

  // Whether `utterance` is current and has not been reported started.
  bool isAwaitingStart(const std::shared_ptr<SpeechUtterance>& utterance) const {
    return current_ == utterance && !started_;
  }
  // Forgets the current utterance and silences the synthesizer, keeping it.
  void stop();
  // Silences and drops the synthesizer, its callbacks with it.
  void discard();

 private:
  MainQueue& mainQueue_;
  std::unique_ptr<SystemSpeechSynthesizer> synthesizer_;
  std::shared_ptr<SpeechSynthesizerDelegate> delegate_;
  std::shared_ptr<SpeechUtterance> current_;
  bool started_ = false;
};

}  // namespace mivela
