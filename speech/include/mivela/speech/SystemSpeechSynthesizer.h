#pragma once
// The system voice's synthesizer as the speech router drives it: speak an
// utterance, stop at once, and tell a delegate when an utterance starts,
// when each piece of it begins to play, and when it finishes or is cancelled
// (on a thread of its own). The programs use the espeak-ng one
// (EspeakSpeechSynthesizer); tests use a stand-in. Called on the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/speech/AudioOutput.h"
#include "mivela/speech/SpeechSynthesizer.h"

namespace mivela {

struct SpeechUtterance {
  std::string text;
  std::optional<SpeechSynthesisVoice> voice;  // none: the default voice
  float rate = SpeechSynthesizer::kDefaultSpeechRate;
};

struct SpeechSynthesizerDelegate {
  std::function<void(const SpeechUtterance*)> didStart;
  // A piece of the utterance (a sentence of a long text) begins to play and
  // lasts `duration`: the next piece, or the end, is due once it has played.
  // The first piece is reported after didStart. Optional.
  std::function<void(const SpeechUtterance*, std::chrono::milliseconds duration)> didStartPiece;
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

struct EspeakSpeechSynthesizerOptions {
  // Where the sound goes; null: AudioOutput::makeDefault() for each utterance.
  std::function<std::shared_ptr<AudioOutput>()> makeOutput = nullptr;
  // Observers of the stream (benchmarks, tests), called on its threads: a
  // piece has been synthesized; a piece starts to play.
  std::function<void(std::size_t piece, std::size_t pieces)> onPieceSynthesized = nullptr;
  std::function<void(std::size_t piece)> onPiecePlaying = nullptr;
};

// espeak-ng streamed to the sound output: the text is cut into sentences,
// the first kept short, and a worker synthesizes them a few ahead of a
// second thread that plays them, so the reading starts after the first
// sentence whatever the text's length. Speaking and stopping never wait for
// either thread (a stop cancels them; they end on their own); only the
// destructor joins them.
class EspeakSpeechSynthesizer final : public SystemSpeechSynthesizer {
 public:
  static constexpr std::size_t kFirstPieceBytes = 120;
  static constexpr std::size_t kPieceBytes = 600;
  // Pieces synthesized but not yet played, at most.
  static constexpr std::size_t kPiecesAhead = 2;

  explicit EspeakSpeechSynthesizer(EspeakSpeechSynthesizerOptions options = {});
  ~EspeakSpeechSynthesizer() override;
  EspeakSpeechSynthesizer(const EspeakSpeechSynthesizer&) = delete;
  EspeakSpeechSynthesizer& operator=(const EspeakSpeechSynthesizer&) = delete;
  void setDelegate(std::shared_ptr<SpeechSynthesizerDelegate> delegate) override;
  void speak(std::shared_ptr<SpeechUtterance> utterance) override;
  void stopSpeaking() override;

 private:
  struct State;
  struct Job;
  void reapEndedJobs();

  EspeakSpeechSynthesizerOptions options_;
  std::shared_ptr<State> state_;
  std::shared_ptr<Job> job_;
  // Cancelled readings whose threads have not been joined yet.
  std::vector<std::shared_ptr<Job>> retired_;
};

}  // namespace mivela
