#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "mivela/speech/SystemSpeechSynthesizer.h"

namespace mivela {

// What the synthesizer and its running reading share: the delegate and the
// utterance that is current. A reading reports only while it is current.
struct EspeakSpeechSynthesizer::State {
  std::mutex mutex;
  std::shared_ptr<SpeechSynthesizerDelegate> delegate;
  std::shared_ptr<SpeechUtterance> current;

  std::shared_ptr<SpeechSynthesizerDelegate> delegateCopy() {
    std::lock_guard lock(mutex);
    return delegate;
  }
  bool isCurrent(const std::shared_ptr<SpeechUtterance>& utterance) {
    std::lock_guard lock(mutex);
    return current == utterance;
  }
  // Ends `utterance` if it is still current; true when it was.
  bool end(const std::shared_ptr<SpeechUtterance>& utterance) {
    std::lock_guard lock(mutex);
    if (current != utterance) return false;
    current.reset();
    return true;
  }
};

// One reading: the synthesizing thread hands pieces to the playing thread.
struct EspeakSpeechSynthesizer::Job {
  struct Piece {
    std::size_t index = 0;
    SpeechSynthesizer::Samples sound;
  };

  std::shared_ptr<SpeechUtterance> utterance;
  std::atomic<bool> cancelled{false};
  std::atomic<int> running{2};  // threads not yet ended

  // The pieces between the two threads, under `mutex`.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Piece> ready;
  bool synthesisEnded = false;

  std::thread synthesizing;
  std::thread playing;

  void cancel() {
    {
      std::lock_guard lock(mutex);
      cancelled = true;
    }
    changed.notify_all();
  }
  void join() {
    if (synthesizing.joinable()) synthesizing.join();
    if (playing.joinable()) playing.join();
  }

  void synthesize(const EspeakSpeechSynthesizerOptions& options) {
    const SpeechSynthesisVoice voice =
        utterance->voice.value_or(SpeechSynthesizer::voice("en-US").value_or(SpeechSynthesisVoice{"en-US", "en-us"}));
    const std::vector<std::string> pieces =
        SpeechSynthesizer::speechChunks(utterance->text, kFirstPieceBytes, kPieceBytes);
    for (std::size_t index = 0; index < pieces.size() && !cancelled; ++index) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return cancelled || ready.size() < kPiecesAhead; });
        if (cancelled) break;
      }
      // A piece of punctuation alone gives no sound: it is passed over.
      auto sound = SpeechSynthesizer::synthesizeSamples(pieces[index], voice, utterance->rate, &cancelled);
      if (options.onPieceSynthesized) options.onPieceSynthesized(index, pieces.size());
      if (!sound) continue;
      {
        std::lock_guard lock(mutex);
        ready.push_back(Piece{index, std::move(*sound)});
      }
      changed.notify_all();
    }
    {
      std::lock_guard lock(mutex);
      synthesisEnded = true;
    }
    changed.notify_all();
    --running;
  }

  // The next piece to play; none once the reading has ended or was cancelled.
  std::optional<Piece> next() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return cancelled || !ready.empty() || synthesisEnded; });
    if (cancelled || ready.empty()) return std::nullopt;
    Piece piece = std::move(ready.front());
    ready.pop_front();
    lock.unlock();
    changed.notify_all();
    return piece;
  }

  void play(const std::shared_ptr<State>& state, const EspeakSpeechSynthesizerOptions& options) {
    constexpr std::size_t kWriteFrames = 1024;  // a cancel is heard within one write
    std::shared_ptr<AudioOutput> output;
    bool started = false;
    bool failed = false;
    std::vector<float> buffer(kWriteFrames);
    while (auto piece = next()) {
      if (!output) {
        output = options.makeOutput ? options.makeOutput() : AudioOutput::makeDefault();
        if (output->open(AudioFormat{static_cast<double>(piece->sound.sampleRate), 1})) {
          failed = true;
          break;
        }
        // Start is reported before the sound: a short piece can end at once,
        // and finish must never come before start.
        if (state->isCurrent(utterance)) {
          if (auto delegate = state->delegateCopy(); delegate && delegate->didStart) delegate->didStart(utterance.get());
        }
        started = true;
      }
      if (options.onPiecePlaying) options.onPiecePlaying(piece->index);
      const std::vector<std::int16_t>& samples = piece->sound.samples;
      if (state->isCurrent(utterance)) {
        if (auto delegate = state->delegateCopy(); delegate && delegate->didStartPiece) {
          const auto duration = std::chrono::milliseconds(
              static_cast<std::int64_t>(samples.size()) * 1000 / std::max<std::uint32_t>(piece->sound.sampleRate, 1));
          delegate->didStartPiece(utterance.get(), duration);
        }
      }
      for (std::size_t at = 0; at < samples.size() && !cancelled; at += kWriteFrames) {
        const std::size_t frames = std::min(kWriteFrames, samples.size() - at);
        std::transform(samples.begin() + static_cast<std::ptrdiff_t>(at),
                       samples.begin() + static_cast<std::ptrdiff_t>(at + frames), buffer.begin(),
                       [](std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; });
        if (!output->write(buffer.data(), static_cast<std::uint32_t>(frames))) {
          failed = true;
          break;
        }
      }
      if (failed) break;
    }
    if (output) output->close(cancelled || failed);
    // A cancelled reading was reported by the stop that cancelled it.
    if (!cancelled && state->end(utterance)) {
      if (auto delegate = state->delegateCopy()) {
        const auto& report = started && !failed ? delegate->didFinish : delegate->didCancel;
        if (report) report(utterance.get());
      }
    }
    --running;
  }
};

EspeakSpeechSynthesizer::EspeakSpeechSynthesizer(EspeakSpeechSynthesizerOptions options)
    : options_(std::move(options)), state_(std::make_shared<State>()) {}

EspeakSpeechSynthesizer::~EspeakSpeechSynthesizer() {
  setDelegate(nullptr);
  stopSpeaking();
  // Cancelled readings end within one espeak-ng step and one short write.
  for (const auto& job : retired_) job->join();
}

void EspeakSpeechSynthesizer::setDelegate(std::shared_ptr<SpeechSynthesizerDelegate> delegate) {
  std::lock_guard lock(state_->mutex);
  state_->delegate = std::move(delegate);
}

void EspeakSpeechSynthesizer::speak(std::shared_ptr<SpeechUtterance> utterance) {
  stopSpeaking();
  reapEndedJobs();
  {
    std::lock_guard lock(state_->mutex);
    state_->current = utterance;
  }
  auto job = std::make_shared<Job>();
  job->utterance = std::move(utterance);
  job->synthesizing = std::thread([job = job.get(), options = options_] { job->synthesize(options); });
  job->playing = std::thread([job = job.get(), state = state_, options = options_] { job->play(state, options); });
  job_ = std::move(job);
}

void EspeakSpeechSynthesizer::stopSpeaking() {
  std::shared_ptr<SpeechUtterance> cancelled;
  {
    std::lock_guard lock(state_->mutex);
    cancelled = std::exchange(state_->current, nullptr);
  }
  if (job_) {
    job_->cancel();
    retired_.push_back(std::exchange(job_, nullptr));
  }
  if (cancelled) {
    if (auto delegate = state_->delegateCopy(); delegate && delegate->didCancel) delegate->didCancel(cancelled.get());
  }
}

// Joins the readings whose threads have both ended (which takes no time).
void EspeakSpeechSynthesizer::reapEndedJobs() {
  std::erase_if(retired_, [](const std::shared_ptr<Job>& job) {
    if (job->running.load() > 0) return false;
    job->join();
    return true;
  });
}

}  // namespace mivela
