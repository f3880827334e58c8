/*
 * Each start() publishes a fresh stream in the shared state before it installs the tap, so the
 * first buffer already finds its stream. The tap looks the stream up again for every buffer, so
 * swapping or clearing that one pointer redirects or ends delivery. The lock covers only the
 * pointer: yield() and finish() run outside it, so neither can hold up the other thread's access.
 */
#include "SpeechRecorder.h"

#include <utility>

namespace mivela {

SpeechRecorder::SpeechRecorder(std::shared_ptr<AudioInputEngine> engine)
    : engine_(std::move(engine)), state_(std::make_shared<State>()) {}

SpeechRecorder::~SpeechRecorder() { stop(); }

SpeechRecorder::StartResult SpeechRecorder::start() {
  if (engine_->isRunning()) engine_->stop();
  engine_->removeTap();
  const AudioFormat format = engine_->inputFormat();
  auto stream = std::make_shared<AudioDataStream>();
  std::shared_ptr<AudioDataStream> replaced;
  {
    std::lock_guard lock(state_->mutex);
    replaced = std::exchange(state_->output, stream);
  }
  // A consumer of a replaced stream learns that it has ended.
  if (replaced) replaced->finish();

  std::weak_ptr<State> weakState = state_;
  engine_->installTap(kTapBufferSize, format,
                      [weakState](const std::shared_ptr<const AudioPCMBuffer>& buffer, const AudioTime& time) {
                        const auto state = weakState.lock();
                        if (!state || state->muted.load() || state->paused.load()) return;
                        std::shared_ptr<AudioDataStream> output;
                        {
                          // The copied pointer keeps the stream alive through the yield, even if
                          // stop() clears the slot meanwhile.
                          std::lock_guard lock(state->mutex);
                          output = state->output;
                        }
                        if (output) output->yield(AudioData{buffer, time});
                      });
  engine_->prepare();
  if (auto error = engine_->start()) {
    engine_->removeTap();
    {
      std::lock_guard lock(state_->mutex);
      // Clears the slot only while it still holds this call's stream.
      if (state_->output == stream) state_->output = nullptr;
    }
    stream->finish();
    return StartResult{nullptr, std::move(error)};
  }
  return StartResult{std::move(stream), std::nullopt};
}

void SpeechRecorder::stop() {
  if (engine_->isRunning()) {
    engine_->stop();
    engine_->removeTap();
    engine_->reset();
  }
  std::shared_ptr<AudioDataStream> output;
  {
    std::lock_guard lock(state_->mutex);
    output = std::exchange(state_->output, nullptr);
  }
  if (output) output->finish();
}

}  // namespace mivela
