// Dictation in the input method: the real controller, binding and
// VoiceInputManager, with the transcriber over a scripted engine and the
// capture over a WAV file replayed by FileCaptureSource.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "ime/KeyPathFixture.h"
#include "mivela/ime/VoiceInputBinding.h"
#include "mivela/platform/AnsiKeyboard.h"
#include "mivela/speech/FileCaptureSource.h"
#include "mivela/speech/SpeechTranscriberManager.h"
#include "mivela/speech/VoiceInputManager.h"
#include "WAVFile.h"
#include "speech/ScriptedDictation.h"

namespace mivela::test {
namespace {

using namespace std::chrono_literals;

class MivelaIMEControllerVoiceTest : public KeyPathFixture {
 protected:
  MivelaIMEControllerVoiceTest() {
    // Two seconds of a tone, as the microphone would hear someone speak.
    std::vector<std::int16_t> samples(32000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 220 * i / 16000.0));
    }
    std::ofstream(dir_ / "speech.wav", std::ios::binary) << WAVFile::fromSamples(samples, 16000);
    defaults_->set("voiceRetentionTime", PropertyValue(0));
    manager_ = VoiceInputManager::make({
        .mainQueue = &main_,
        .defaults = defaults_,
        .audioInput = std::make_shared<FileCaptureSource>(
            FileCaptureSourceOptions{.file = dir_ / "speech.wav", .realTime = false}),
        .transcriber = &transcriber_,
        .segmentDirectory = dir_ / "segments",
        .loadSpeechConfig = [] { return SpeechCustomConfig{}; },
        // The cloud path is off in the settings above.
        .transcribe = [](const std::filesystem::path&, const SpeechCustomConfig&, std::string,
                         CustomSpeechManager::Completion) { return std::shared_ptr<HttpTask>(); },
        .requestRecordPermission = nullptr,
        .bindSpeechOutput = [](std::function<void()>, std::function<void()>) {},
        .stopSpeechOutput = [this] { ++speechStops_; },
        .player = nullptr,
    });
    makeVoiceRoute_ = [this](const std::shared_ptr<MivelaIMEController>& controller) {
      return binding_ = VoiceInputBinding::make(controller, {.manager = manager_.get(),
                                                  .mainQueue = &main_,
                                                  .stopSpeechOutput = [this] { ++speechStops_; },
                                                  .translateTurn = [this](const std::string& text) {
                                                    translated_.push_back(text);
                                                  }});
    };
  }

  bool shortcut(InputMethodTestClient& client) { return pressNamed(client, "space", ModifierFlag::option) == true; }
  // Runs the main queue until the file has been heard to its end.
  void hearFile() {
    ASSERT_TRUE(main_.pumpUntil([&] { return !engine_.made.empty() && engine_.made.back()->secondsFed >= 1.99; }));
  }
  void advance(Clock::Duration by) {
    for (Clock::Duration moved{}; moved < by; moved += 50ms) {
      clock_->advance(50ms);
      main_.pump();
    }
  }
  void say(InputMethodTestClient& client, const std::string& text, bool isFinal = false) {
    engine_.made.back()->emit(text, isFinal);
    settle(client);
  }

  ScriptedEngine engine_;
  InstalledAssets assets_;
  SpeechTranscriberManager transcriber_{engine_, assets_, main_, defaults_,
                                        [](std::int64_t) { return std::vector<std::string>{}; }};
  std::shared_ptr<VoiceInputManager> manager_;
  std::shared_ptr<VoiceInputBinding> binding_;
  int speechStops_ = 0;
  std::vector<std::string> translated_;
};

TEST_F(MivelaIMEControllerVoiceTest, DictatedTextFromAWavFileLandsInTheClient) {
  engine_.script = {{0.5, "你好", false}, {1.0, "你好世界", false}, {1.5, "你好世界。", true}};
  auto& editor = connect("org.example.editor");
  ASSERT_TRUE(shortcut(editor));
  hearFile();
  settle(editor);
  EXPECT_TRUE(*manager_->isRecording);
  EXPECT_EQ(editor.describe(), "text=\"你好世界。\" caret=5 marked=0/5");
  // Two seconds of silence close the segment: it is committed.
  advance(2100ms);
  settle(editor);
  EXPECT_EQ(editor.describe(), "text=\"你好世界。\" caret=5 marked=none");
  // Return ends the turn, which goes to translation.
  EXPECT_EQ(pressNamed(editor, "return"), true);
  settle(editor);
  EXPECT_FALSE(*manager_->isRecording);
  EXPECT_EQ(translated_, std::vector<std::string>{"你好世界。"});
  EXPECT_EQ(text(editor), "你好世界。");
}

TEST_F(MivelaIMEControllerVoiceTest, KeysWhileRecordingSteerTheDictation) {
  auto& editor = connect("org.example.editor");
  ASSERT_TRUE(shortcut(editor));
  hearFile();
  say(editor, "你好");
  EXPECT_EQ(editor.describe(), "text=\"你好\" caret=2 marked=0/2");

  // Punctuation closes the segment, then goes in after it.
  EXPECT_EQ(press(editor, ','), true);
  settle(editor);
  EXPECT_EQ(editor.describe(), "text=\"你好，\" caret=3 marked=none");

  // Space pauses and resumes; neither reaches the client.
  EXPECT_EQ(pressNamed(editor, "space"), true);
  EXPECT_TRUE(*manager_->isPaused);
  EXPECT_EQ(pressNamed(editor, "space"), true);
  EXPECT_FALSE(*manager_->isPaused);
  EXPECT_EQ(text(editor), "你好，");

  // Escape drops the words being spoken but keeps recording.
  advance(1s);
  say(editor, "多余");
  EXPECT_EQ(editor.describe(), "text=\"你好，多余\" caret=5 marked=3/2");
  EXPECT_EQ(pressNamed(editor, "escape"), true);
  settle(editor);
  EXPECT_EQ(editor.describe(), "text=\"你好，\" caret=3 marked=none");
  EXPECT_TRUE(*manager_->isRecording);
  EXPECT_EQ(speechStops_, 1);

  // A letter commits what was said, pauses, and starts a composition.
  advance(1s);
  say(editor, "再见");
  EXPECT_EQ(press(editor, 'n'), true);
  settle(editor);
  EXPECT_EQ(text(editor), "你好，再见n");
  EXPECT_TRUE(*manager_->isPaused);
  EXPECT_TRUE(*manager_->isRecording);
  // While composing, the keys are the composition's; Return commits it as typed.
  EXPECT_EQ(pressNamed(editor, "return"), true);
  settle(editor);
  EXPECT_TRUE(*manager_->isRecording);
  // With nothing composed, Return stops the dictation.
  EXPECT_EQ(pressNamed(editor, "return"), true);
  settle(editor);
  EXPECT_FALSE(*manager_->isRecording);
  EXPECT_EQ(text(editor), "你好，再见n");
}

TEST_F(MivelaIMEControllerVoiceTest, AFinalArrivingWhileComposingGoesInAfterTheComposition) {
  auto& editor = connect("org.example.editor");
  ASSERT_TRUE(shortcut(editor));
  hearFile();
  say(editor, "你好");
  // Return stops the turn; its last words are still being refined when the
  // user starts typing.
  EXPECT_EQ(pressNamed(editor, "return"), true);
  settle(editor);
  EXPECT_EQ(press(editor, 'n'), true);
  EXPECT_EQ(press(editor, 'i'), true);
  settle(editor);
  advance(1500ms);  // the refinement gives up waiting: the segment is final
  settle(editor);
  EXPECT_EQ(editor.describe(), "text=\"ni\" caret=2 marked=0/2") << "held while composing, not dropped";
  EXPECT_EQ(pressNamed(editor, "return"), true);  // commits the composition as typed
  settle(editor);
  EXPECT_EQ(text(editor), "ni你好");
}

TEST_F(MivelaIMEControllerVoiceTest, AFailedStartIsShownForThreeSeconds) {
  std::filesystem::remove(dir_ / "speech.wav");  // the input cannot open
  auto& editor = connect("org.example.editor");
  ASSERT_TRUE(shortcut(editor));
  settle(editor);
  EXPECT_FALSE(*manager_->isRecording);
  EXPECT_NE(editor.describe().find("⚠️ 语音输入失败："), std::string::npos) << editor.describe();
  advance(3s);
  settle(editor);
  EXPECT_EQ(editor.describe(), "text=\"\" caret=0 marked=none");
}

TEST_F(MivelaIMEControllerVoiceTest, ATurnIsTranslatedOnceAndItsSpeakingExpires) {
  auto& editor = connect("org.example.editor");
  ASSERT_TRUE(shortcut(editor));
  hearFile();
  for (const char* turn : {"  你好\n", "你好", "。。。", ""}) binding_->handleTurnComplete(turn);
  EXPECT_EQ(translated_, std::vector<std::string>{"你好"});
  EXPECT_EQ(binding_->pendingVoiceSpeakSources(), std::set<std::string>{"你好"});
  // The translation route knows the turn, so its result goes to the bar.
  EXPECT_EQ(translation_->voiceSpeakSources, std::set<std::string>{"你好"});
  ASSERT_TRUE(shortcut(editor));  // stops
  settle(editor);
  EXPECT_EQ(binding_->lastVoiceTranslatedText(), "");
  advance(14s);
  EXPECT_EQ(binding_->pendingVoiceSpeakSources().size(), 1u);
  advance(1100ms);
  EXPECT_TRUE(binding_->pendingVoiceSpeakSources().empty());
  EXPECT_TRUE(translation_->voiceSpeakSources.empty());
}

TEST_F(MivelaIMEControllerVoiceTest, EscapeForgetsTheTurnsAwaitingTheirSpokenTranslation) {
  auto& editor = connect("org.example.editor");
  ASSERT_TRUE(shortcut(editor));
  hearFile();
  binding_->handleTurnComplete("你好");
  ASSERT_EQ(translation_->voiceSpeakSources, std::set<std::string>{"你好"});
  binding_->cancelVoiceInput();
  EXPECT_TRUE(binding_->pendingVoiceSpeakSources().empty());
  EXPECT_TRUE(translation_->voiceSpeakSources.empty());
}

}  // namespace
}  // namespace mivela::test
