/*
 * Speaks one utterance at a time: a worker thread turns the text into WAV data and starts a
 * player, and the outcome reaches the delegate as start, finish or cancel. The worker, the
 * player's callback and the caller share one state block under a mutex. Its current utterance
 * decides who may report: whoever clears it reports the end, so an utterance ends only once.
 */
#include <mutex>
#include <thread>
#include <utility>

#include "mivela/speech/AudioPlayer.h"
#include "mivela/speech/SystemSpeechSynthesizer.h"

namespace mivela {

// One utterance at a time: synthesised on a worker thread, then played; a
// stop ends the playback and reports the cancel.
struct EspeakSpeechSynthesizer::State {
  std::mutex mutex;
  std::shared_ptr<SpeechSynthesizerDelegate> delegate;
  std::shared_ptr<SpeechUtterance> current;
  std::unique_ptr<AudioPlayer> player;
  std::thread worker;

  std::shared_ptr<SpeechSynthesizerDelegate> delegateCopy() {
    std::lock_guard lock(mutex);
    return delegate;
  }
};

EspeakSpeechSynthesizer::EspeakSpeechSynthesizer() : state_(std::make_shared<State>()) {}

EspeakSpeechSynthesizer::~EspeakSpeechSynthesizer() {
  // The delegate goes first, so the stop below reports no cancel to an owner that is going away.
  setDelegate(nullptr);
  stopSpeaking();
}

void EspeakSpeechSynthesizer::setDelegate(std::shared_ptr<SpeechSynthesizerDelegate> delegate) {
  std::lock_guard lock(state_->mutex);
  state_->delegate = std::move(delegate);
}

void EspeakSpeechSynthesizer::speak(std::shared_ptr<SpeechUtterance> utterance) {
  // Also joins the previous worker; assigning to a thread that is still joinable would terminate
  // the program.
  stopSpeaking();
  {
    std::lock_guard lock(state_->mutex);
    state_->current = utterance;
  }
  // The worker shares ownership of the state, not of the synthesizer object.
  state_->worker = std::thread([state = state_, utterance] {
    const SpeechSynthesisVoice voice =
        utterance->voice.value_or(SpeechSynthesizer::voice("en-US").value_or(SpeechSynthesisVoice{"en-US", "en-us"}));
    auto wav = SpeechSynthesizer::synthesize(utterance->text, voice, utterance->rate);
    std::string error;
    auto player = wav ? AudioPlayer::make(std::move(*wav), error) : nullptr;
    std::unique_lock lock(state->mutex);
    if (state->current != utterance) return;  // stopped meanwhile: already cancelled
    if (!player) {
      state->current.reset();
      auto delegate = state->delegate;
      // The delegate is called without the mutex, which its handler may need through another call
      // here.
      lock.unlock();
      if (delegate && delegate->didCancel) delegate->didCancel(utterance.get());
      return;
    }
    // The state owns the player, so a strong reference here would form a cycle and keep both
    // alive.
    player->setOnFinished([weak = std::weak_ptr<State>(state), utterance](bool) {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard inner(self->mutex);
        if (self->current != utterance) return;
        self->current.reset();
      }
      if (auto delegate = self->delegateCopy(); delegate && delegate->didFinish) delegate->didFinish(utterance.get());
    });
    state->player = std::move(player);
    auto delegate = state->delegate;
    // Start is reported before playback begins: a short utterance (or the null
    // output) can finish at once, and finish must never come before start.
    lock.unlock();
    if (delegate && delegate->didStart) delegate->didStart(utterance.get());
    lock.lock();
    if (state->current != utterance || !state->player) return;  // stopped meanwhile: cancel reported there
    // Playback starts under the mutex, so a stop cannot take the player away between the test
    // above and this call.
    if (!state->player->play()) {
      state->current.reset();
      lock.unlock();
      if (delegate && delegate->didCancel) delegate->didCancel(utterance.get());
    }
  });
}

void EspeakSpeechSynthesizer::stopSpeaking() {
  std::shared_ptr<SpeechUtterance> cancelled;
  std::unique_ptr<AudioPlayer> player;
  {
    std::lock_guard lock(state_->mutex);
    // Clearing this first makes a worker still synthesising give up at its next check.
    cancelled = std::exchange(state_->current, nullptr);
    player = std::move(state_->player);
  }
  // Joined without the mutex, since the worker needs it to finish; the call can therefore last as
  // long as the synthesis under way.
  if (state_->worker.joinable()) state_->worker.join();
  {
    std::lock_guard lock(state_->mutex);
    if (!player) player = std::move(state_->player);
  }
  if (player) player->stop();
  if (cancelled) {
    if (auto delegate = state_->delegateCopy(); delegate && delegate->didCancel) delegate->didCancel(cancelled.get());
  }
}

}  // namespace mivela
