#pragma once
// The system voice as the speech router and the pronunciation player drive
// it: one synthesizer at a time, made when first needed or when a stalled one
// is replaced, and the utterance it was last handed. The synthesizer's
// callbacks are posted to the main queue and dropped once their owner is gone
// or another utterance has become current. Each piece of a reading that has
// begun to play sets the time by which the next piece (or the end) is due:
// its own length plus the allowance; a reading that misses it has stalled.
// Main thread only.

#include <chrono>
#include <functional>
#include <memory>

#include "mivela/speech/SystemSpeechSynthesizer.h"

namespace mivela {

class MainQueue;
class WorkItem;

class SystemVoice {
 public:
  using Maker = std::function<std::unique_ptr<SystemSpeechSynthesizer>()>;

  // `pieceAllowance`: how long after a piece has played the next may take
  // to begin.
  SystemVoice(MainQueue& mainQueue, std::chrono::milliseconds pieceAllowance)
      : mainQueue_(mainQueue), pieceAllowance_(pieceAllowance) {}
  ~SystemVoice();
  SystemVoice(const SystemVoice&) = delete;
  SystemVoice& operator=(const SystemVoice&) = delete;

  // What the owner hears of the current utterance, while `owner` lives: its
  // finish or cancel (the utterance is forgotten first), and a piece that
  // did not begin when it was due (the utterance is still current).
  struct Listener {
    std::weak_ptr<const void> owner;
    std::function<void()> onEnded;
    std::function<void()> onStalled;
  };

  // Makes `utterance` the current one, on the synthesizer there is or, when
  // there is none or `fresh`, on a new one from `make`. Hand it to `speak`
  // next.
  void take(std::shared_ptr<SpeechUtterance> utterance, bool fresh, const Maker& make, Listener listener);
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
  void forgetCurrent();
  void pieceStarted(std::chrono::milliseconds duration);

  MainQueue& mainQueue_;
  const std::chrono::milliseconds pieceAllowance_;
  std::unique_ptr<SystemSpeechSynthesizer> synthesizer_;
  std::shared_ptr<SpeechSynthesizerDelegate> delegate_;
  std::shared_ptr<SpeechUtterance> current_;
  bool started_ = false;
  Listener listener_;
  // When the piece after the one playing is due; none between readings.
  std::shared_ptr<WorkItem> pieceDeadline_;
};

}  // namespace mivela
