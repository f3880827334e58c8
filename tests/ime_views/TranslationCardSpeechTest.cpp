// The translation card speaking through the real pronunciation player: the
// espeak-ng system voice into the null output. Its speak button follows the
// player's `isPlaying` and toggles playback; the word action bar's speak
// plays the tapped word.

#include <QTest>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "ime_views/ViewsTestSupport.h"
#include "mivela/ime/views/TappableWords.h"
#include "mivela/ime/views/TranslationResultView.h"
#include "mivela/speech/SpeechAudioPlayerManager.h"
#include "mivela/speech/TTSAudioCache.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

class TranslationCardSpeechTest : public test::PanelsFixture {
 protected:
  TranslationCardSpeechTest() {
    ::setenv("MIVELA_AUDIO_OUTPUT", "null", 1);
    player_ = SpeechAudioPlayerManager::make(SpeechAudioPlayerOptions{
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
    });
  }
  // The local start waits 0.1 s.
  void passTheDelay() {
    clock_->advance(100ms);
    main_.pump();
  }

  TTSAudioCache cache_{dir_ / "TTSCache"};
  std::shared_ptr<SpeechAudioPlayerManager> player_;
};

TEST_F(TranslationCardSpeechTest, TheSpeakButtonTogglesTheRealPlayer) {
  TranslationResultView view(player_.get());
  view.setState({.content = TranslationContent::translation("Good morning"), .fontSize = 16});
  click(view.speakButton());
  passTheDelay();
  EXPECT_TRUE(player_->isPlaying.get());
  EXPECT_EQ(view.speakSymbol(), QStringLiteral("stop.circle.fill"));
  click(view.speakButton());
  EXPECT_FALSE(player_->isPlaying.get());
  EXPECT_EQ(view.speakSymbol(), QStringLiteral("speaker.wave.2.fill"));

  // Played to its end, the flag drops by itself.
  click(view.speakButton());
  passTheDelay();
  EXPECT_TRUE(player_->isPlaying.get());
  EXPECT_TRUE(main_.pumpUntil([this] { return !player_->isPlaying.get(); }, std::chrono::seconds(20)));
  EXPECT_EQ(view.speakSymbol(), QStringLiteral("speaker.wave.2.fill"));
}

TEST_F(TranslationCardSpeechTest, TheWordActionBarSpeaksTheTappedWord) {
  TranslationResultView view(player_.get());
  view.setState({.content = TranslationContent::translation("Hello, world!"), .fontSize = 16});
  ASSERT_FALSE(view.tappableTexts().empty());
  click(view.tappableTexts()[0]->piece(0));
  ASSERT_NE(view.wordActionBar(), nullptr);
  click(view.wordActionBar()->button(WordAction::speak));
  passTheDelay();
  EXPECT_TRUE(player_->isPlaying.get());
  EXPECT_TRUE(main_.pumpUntil([this] { return !player_->isPlaying.get(); }, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace mivela
