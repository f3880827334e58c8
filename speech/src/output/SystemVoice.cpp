#include "SystemVoice.h"

#include <utility>

#include "mivela/platform/MainQueue.h"

namespace mivela {

void SystemVoice::take(std::shared_ptr<SpeechUtterance> utterance, bool fresh, const Maker& make,
                       std::weak_ptr<const void> owner, std::function<void()> onEnded) {
  if (!synthesizer_ || fresh) {
    discard();
    synthesizer_ = make();
    delegate_ = std::make_shared<SpeechSynthesizerDelegate>();
    auto post = [owner = std::move(owner), onEnded = std::move(onEnded), voice = this,
                 queue = &mainQueue_](const SpeechUtterance* which, bool started) {
      queue->post([owner, onEnded, voice, which, started] {
        const auto alive = owner.lock();
        if (!alive || voice->current_.get() != which) return;
        if (started) {
          voice->started_ = true;
          return;
        }
        voice->current_.reset();
        voice->started_ = false;
        if (onEnded) onEnded();
      });
    };
    delegate_->didStart = [post](const SpeechUtterance* u) { post(u, true); };
    delegate_->didFinish = [post](const SpeechUtterance* u) { post(u, false); };
    delegate_->didCancel = [post](const SpeechUtterance* u) { post(u, false); };
    synthesizer_->setDelegate(delegate_);
  }
  current_ = std::move(utterance);
  started_ = false;
}

void SystemVoice::stop() {
  current_.reset();
  started_ = false;
  if (synthesizer_) synthesizer_->stopSpeaking();
}

void SystemVoice::discard() {
  if (synthesizer_) {
    synthesizer_->setDelegate(nullptr);
    synthesizer_->stopSpeaking();
  }
  synthesizer_.reset();
  delegate_.reset();
  current_.reset();
  started_ = false;
}

}  // namespace mivela
