// Speech on selection through the whole key path: the composition model
// handed the program's speech router (a real InterpretationSpeaker with the
// espeak-ng system voice playing into the null output) reads a chosen
// candidate aloud exactly once.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "ime/KeyPathFixture.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/speech/InterpretationCandidateSpeaker.h"
#include "mivela/speech/InterpretationSpeaker.h"
#include "mivela/speech/SystemSpeechSynthesizer.h"
#include "mivela/speech/TTSAudioCache.h"

namespace mivela {
namespace {

// The espeak-ng synthesizer, counting the utterances handed to it.
class CountingSynthesizer final : public SystemSpeechSynthesizer {
 public:
  explicit CountingSynthesizer(std::vector<std::string>& spoken) : spoken_(spoken) {}
  void setDelegate(std::shared_ptr<SpeechSynthesizerDelegate> delegate) override {
    inner_.setDelegate(std::move(delegate));
  }
  void speak(std::shared_ptr<SpeechUtterance> utterance) override {
    spoken_.push_back(utterance->text + "@" + (utterance->voice ? utterance->voice->language : "-"));
    inner_.speak(std::move(utterance));
  }
  void stopSpeaking() override { inner_.stopSpeaking(); }

 private:
  std::vector<std::string>& spoken_;
  EspeakSpeechSynthesizer inner_;
};

class SpeechOnSelectionTest : public test::KeyPathFixture {
 protected:
  SpeechOnSelectionTest() {
    ::setenv("MIVELA_AUDIO_OUTPUT", "null", 1);
    router_ = InterpretationSpeaker::make(InterpretationSpeakerOptions{
        .mainQueue = &main_,
        .loadConfig = [] { return TTSCustomConfig{}; },  // cloud voice off
        .rateMultiplier = [] { return 1.0f; },
        // The cloud voice is off in the settings: never asked.
        .synthesize = [](std::string, const TTSCustomConfig&, CustomTTSManager::Completion) {
          return std::shared_ptr<HttpTask>();
        },
        .cache = &cache_,
        .localSpeak = [](std::string, std::function<void()>, std::function<void()>, float) { return false; },
        .localStop = [] {},
        .makeSynthesizer = [this] { return std::make_unique<CountingSynthesizer>(spoken_); },
    });
    router_->onSpeakStart = [this] { ++starts_; };
    router_->onSpeakFinish = [this] { ++finishes_; };
    model_->setSpeaker(std::make_shared<InterpretationCandidateSpeaker>(*router_));
  }
  // With speech on selection on or off, types "he" after "I said " (not a
  // sentence start: no capital) in a new editor, which it returns.
  test::InputMethodTestClient& typeHeInAnEditor(bool speakOnSelection) {
    defaults_->set(KeyboardSettingsKeys::speakOnSelectionEnabled, PropertyValue(speakOnSelection));
    auto& editor = connect("org.example.editor");
    prefill(editor, "I said ");
    tapShift(editor);
    type(editor, "he");
    return editor;
  }

  TTSAudioCache cache_{dir_ / "TTSCache"};
  std::vector<std::string> spoken_;
  int starts_ = 0;
  int finishes_ = 0;
  std::shared_ptr<InterpretationSpeaker> router_;
};

TEST_F(SpeechOnSelectionTest, ChoosingACandidateSpeaksItOnceWithTheSystemVoice) {
  auto& editor = typeHeInAnEditor(true);
  const auto hello = pageIndexOf("hello");
  ASSERT_GE(hello, 0);
  ASSERT_LT(hello, 9);
  EXPECT_TRUE(press(editor, static_cast<char>('1' + hello)));
  EXPECT_EQ(text(editor), "I said hello ");

  // espeak-ng synthesises and plays into the null output, then finishes.
  ASSERT_TRUE(main_.pumpUntil([this] { return finishes_ == 1; }, std::chrono::seconds(20)));
  main_.pump();
  EXPECT_EQ(spoken_, (std::vector<std::string>{"hello@en-US"}));
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(finishes_, 1);
}

TEST_F(SpeechOnSelectionTest, WithTheSettingOffNothingIsSpoken) {
  auto& editor = typeHeInAnEditor(false);
  const auto hello = pageIndexOf("hello");
  ASSERT_GE(hello, 0);
  EXPECT_TRUE(press(editor, static_cast<char>('1' + hello)));
  main_.pump();
  EXPECT_TRUE(spoken_.empty());
  EXPECT_EQ(starts_, 0);
}

}  // namespace
}  // namespace mivela
