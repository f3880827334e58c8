/*
 * Follows one utterance at a time and turns the synthesizer's reports into the owner's end and
 * stall callbacks. take wires the delegate once for each synthesizer and otherwise swaps only the
 * utterance and the listener, so the callbacks are looked up in listener_ when a report runs.
 * Reports are matched to current_ by address, so forgetting the utterance is enough to mute those
 * still queued.
 */
#include "SystemVoice.h"

#include <utility>

#include "mivela/platform/MainQueue.h"
#include "mivela/platform/WorkItem.h"

namespace mivela {

SystemVoice::~SystemVoice() {
  if (pieceDeadline_) pieceDeadline_->cancel();
}

void SystemVoice::take(std::shared_ptr<SpeechUtterance> utterance, bool fresh, const Maker& make, Listener listener) {
  if (!synthesizer_ || fresh) {
    discard();
    synthesizer_ = make();
    delegate_ = std::make_shared<SpeechSynthesizerDelegate>();
    // Every report reaches the voice on the main queue, and only while its
    // listener lives and the utterance is still current.
    auto post = [owner = listener.owner, voice = this, queue = &mainQueue_](const SpeechUtterance* which,
                                                                             std::function<void(SystemVoice&)> work) {
      queue->post([owner, voice, which, work = std::move(work)] {
        const auto alive = owner.lock();
        if (!alive || voice->current_.get() != which) return;
        work(*voice);
      });
    };
    const auto ended = [](SystemVoice& voice) {
      voice.forgetCurrent();
      // Copied before the call, since the callback may take a new utterance and so replace
      // listener_ while it runs.
      if (const auto onEnded = voice.listener_.onEnded) onEnded();
    };
    delegate_->didStart = [post](const SpeechUtterance* u) { post(u, [](SystemVoice& voice) { voice.started_ = true; }); };
    delegate_->didStartPiece = [post](const SpeechUtterance* u, std::chrono::milliseconds duration) {
      post(u, [duration](SystemVoice& voice) { voice.pieceStarted(duration); });
    };
    delegate_->didFinish = [post, ended](const SpeechUtterance* u) { post(u, ended); };
    delegate_->didCancel = [post, ended](const SpeechUtterance* u) { post(u, ended); };
    synthesizer_->setDelegate(delegate_);
  }
  forgetCurrent();
  current_ = std::move(utterance);
  listener_ = std::move(listener);
}

void SystemVoice::pieceStarted(std::chrono::milliseconds duration) {
  started_ = true;
  if (pieceDeadline_) pieceDeadline_->cancel();
  // The deadline belongs to this utterance; a later one has its own.
  std::weak_ptr<const void> owner = listener_.owner;
  // `this` is a bare pointer, so the owner is locked before any member is read. A 2 s piece with a
  // 500 ms allowance is given 2.5 s.
  pieceDeadline_ = mainQueue_.postAfter(duration + pieceAllowance_, [this, owner, utterance = current_.get()] {
    const auto alive = owner.lock();
    if (!alive || current_.get() != utterance) return;
    pieceDeadline_.reset();
    if (const auto onStalled = listener_.onStalled) onStalled();
  });
}

void SystemVoice::forgetCurrent() {
  current_.reset();
  started_ = false;
  if (pieceDeadline_) pieceDeadline_->cancel();
  pieceDeadline_.reset();
}

void SystemVoice::stop() {
  // Forgotten first, so the cancel that stopSpeaking brings about is not reported as an end.
  forgetCurrent();
  if (synthesizer_) synthesizer_->stopSpeaking();
}

void SystemVoice::discard() {
  if (synthesizer_) {
    synthesizer_->setDelegate(nullptr);
    synthesizer_->stopSpeaking();
  }
  synthesizer_.reset();
  delegate_.reset();
  forgetCurrent();
}

}  // namespace mivela
