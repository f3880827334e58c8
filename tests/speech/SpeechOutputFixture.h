#pragma once
// What the speech router's and the pronunciation player's tests share: a
// cloud task that is only held, a system synthesizer that starts or finishes
// only when the test says so, and a fixture with a manual clock, a real audio
// cache in a temporary folder and an audio output that plays into nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mivela/core/TTSCustomConfig.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/speech/AudioOutput.h"
#include "mivela/speech/AudioPlayer.h"
#include "mivela/speech/CustomTTSManager.h"
#include "mivela/speech/SystemSpeechSynthesizer.h"
#include "mivela/speech/TTSAudioCache.h"
#include "support/TempDir.h"

namespace mivela::test {

class HeldTask final : public HttpTask {
 public:
  void cancel() override { cancelled = true; }
  bool isCancelled() const override { return cancelled; }
  bool cancelled = false;
};

// Stands in for the platform's synthesizer: records what it is asked (and the
// rate of the last utterance), and starts, begins a piece or finishes only
// when the test says so (or never: a stall).
class ScriptedSynthesizer final : public SystemSpeechSynthesizer {
 public:
  explicit ScriptedSynthesizer(std::vector<std::string>& log) : log_(log) {}
  void setDelegate(std::shared_ptr<SpeechSynthesizerDelegate> delegate) override { delegate_ = std::move(delegate); }
  void speak(std::shared_ptr<SpeechUtterance> utterance) override {
    log_.push_back("system:" + utterance->text + ":" + (utterance->voice ? utterance->voice->language : "-"));
    rate = utterance->rate;
    current_ = std::move(utterance);
  }
  void stopSpeaking() override {
    if (current_ && delegate_) delegate_->didCancel(current_.get());
    current_.reset();
  }
  void start() {
    if (current_ && delegate_) delegate_->didStart(current_.get());
  }
  // A piece of the reading begins to play, lasting `duration`.
  void startPiece(std::chrono::milliseconds duration) {
    if (current_ && delegate_) delegate_->didStartPiece(current_.get(), duration);
  }
  void finish() {
    if (current_ && delegate_) delegate_->didFinish(current_.get());
    current_.reset();
  }
  float rate = 0;

 private:
  std::vector<std::string>& log_;
  std::shared_ptr<SpeechSynthesizerDelegate> delegate_;
  std::shared_ptr<SpeechUtterance> current_;
};

class SpeechOutputFixture : public ::testing::Test {
 protected:
  void advance(std::chrono::milliseconds by) {
    clock->advance(by);
    mainQueue.pump();
  }
  // The options' audio-file player: plays into `output`.
  auto playerMaker() {
    return [this](std::string bytes, std::string& error) { return AudioPlayer::make(std::move(bytes), error, output); };
  }
  // The options' system voice: a ScriptedSynthesizer logging into `log`,
  // the last one made in `synthesizer`.
  auto synthesizerMaker() {
    return [this] {
      ++synthesizersMade;
      auto made = std::make_unique<ScriptedSynthesizer>(log);
      synthesizer = made.get();
      return made;
    };
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  MainQueue mainQueue{clock};
  TempDir dir;
  TTSAudioCache cache{dir / "TTSCache"};
  std::shared_ptr<NullAudioOutput> output = std::make_shared<NullAudioOutput>();
  TTSCustomConfig config;
  bool localOn = false;
  std::vector<std::string> log;
  CustomTTSManager::Completion pending;
  std::shared_ptr<HeldTask> task;
  ScriptedSynthesizer* synthesizer = nullptr;
  int synthesizersMade = 0;
  int localStops = 0;
};

}  // namespace mivela::test
