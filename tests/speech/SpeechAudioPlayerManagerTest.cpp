/*
 * Follows requests through the speech player and checks which voice speaks, when it starts and how
 * isPlaying changes. The cloud, local and system voices write to one log, with prefixes such as
 * cloud: and system:, so a test can read the route taken. Callbacks of the cloud and local voices
 * are held until a test calls them, which makes late and outdated answers repeatable. Delays are
 * stepped through with advance, and work posted to the queue runs when it is pumped.
 */
#include "mivela/speech/SpeechAudioPlayerManager.h"

#include <gtest/gtest.h>

#include "mivela/platform/Log.h"
#include "WAVFile.h"
#include "SpeechOutputFixture.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using test::HeldTask;

class SpeechAudioPlayerManagerTest : public test::SpeechOutputFixture {
 protected:
  void SetUp() override {
    mainQueue.bindToCurrentThread();
    // The callbacks read config, multiplier and localOn through this at each call, so a test can
    // change them between two plays.
    player = SpeechAudioPlayerManager::make(SpeechAudioPlayerOptions{
        .mainQueue = &mainQueue,
        .loadConfig = [this] { return config; },
        .rateMultiplier = [this] { return multiplier; },
        .synthesize =
            [this](std::string text, const TTSCustomConfig& sent, CustomTTSManager::Completion done) {
              log.push_back("cloud:" + text + ":" + sent.languageCode);
              // Holds only the latest request's completion; a new synthesis replaces it.
              pending = std::move(done);
              task = std::make_shared<HeldTask>();
              return task;
            },
        .cache = &cache,
        .localSpeak =
            [this](std::string text, std::function<void()> onStart, std::function<void()> onDone, float) {
              // False means the local voice does not take the request, and the system voice is
              // used instead.
              if (!localOn) return false;
              log.push_back("local:" + text);
              // Both lists grow together, so index n is the n-th request the local voice accepted,
              // and refused ones are not counted.
              localStarts.push_back(std::move(onStart));
              localDones.push_back(std::move(onDone));
              return true;
            },
        .localStop = [this] { ++localStops; },
        .makePlayer = playerMaker(),
        .makeSynthesizer = synthesizerMaker(),
    });
  }
  std::string wav() {
    // 16000 samples at 16 kHz are one second of audio, long enough to see the flag set before the
    // clip ends.
    std::vector<std::int16_t> samples(16000, 1000);
    return WAVFile::fromSamples(samples, 16000);
  }
  bool playing() const { return player->isPlaying.get(); }

  float multiplier = 1.0f;
  std::vector<std::function<void()>> localStarts, localDones;
  // Declared last and so released first, while the fields its callbacks use still exist.
  std::shared_ptr<SpeechAudioPlayerManager> player;
};

TEST_F(SpeechAudioPlayerManagerTest, OfTwoPlaysFiftyMillisecondsApartOnlyTheSecondSpeaks) {
  player->play("", std::nullopt, 0.5f);
  player->play("first", std::nullopt, 0.5f);
  advance(50ms);
  player->play("second", std::nullopt, 0.5f);
  // This brings the time to 110 ms after the first play, past its due time of 100 ms, and nothing
  // may have spoken. The second play, made at 50 ms, is due at 150 ms, which the next step of 40
  // ms reaches.
  advance(60ms);
  EXPECT_TRUE(log.empty()) << "the local start waits 0.1 s";
  advance(40ms);
  EXPECT_EQ(log, (std::vector<std::string>{"system:second:en-US"}));
  EXPECT_TRUE(playing());

  // Blanks are not trimmed away: they are spoken.
  player->play("  ", "en-US", 0.5f);
  advance(100ms);
  EXPECT_EQ(log.back(), "system:  :en-US");

  // A stop within the delay cancels the start.
  player->play("third", std::nullopt, 0.5f);
  player->stop();
  advance(200ms);
  // The two entries are the earlier "second" and the blanks.
  EXPECT_EQ(log.size(), 2u);
  EXPECT_FALSE(playing());
}

TEST_F(SpeechAudioPlayerManagerTest, TheCloudGetsTheRecognisedLanguageAsTheRecognizerNamesIt) {
  config.isCustomAPIEnabled = true;
  const struct {
    const char* text;
    std::optional<std::string> given;
    // Recognised simplified Chinese goes out as zh-CN, English and text without a language as
    // en-US, while ja stays as it is.
    const char* sent;
  } cases[] = {
      {"今日はいい天気ですね", std::nullopt, "ja"},
      {"12345 !!", std::nullopt, "en-US"},
      {"你好，世界", std::nullopt, "zh-CN"},
      {"The weather is lovely today", std::nullopt, "en-US"},
      {"hello", "zh-Hans", "zh-Hans"},  // a given tag is used as it stands
  };
  for (const auto& c : cases) {
    log.clear();
    player->play(c.text, c.given, 0.5f);
    // The clock is not moved: a cloud request goes out without the 0.1 s wait of a local start.
    mainQueue.pump();
    EXPECT_EQ(log, (std::vector<std::string>{std::string("cloud:") + c.text + ":" + c.sent}));
  }
}

TEST_F(SpeechAudioPlayerManagerTest, TheSystemVoiceRateIsTwiceTheCallersRateTimesTheMultiplier) {
  const struct {
    float rate;
    float multiplier;
    // With a rate of 0.5 and a multiplier of 1.5 the factor is 0.5 x 2 x 1.5 = 1.5 times the
    // default. At a multiplier of 2 the factor is 2, and the expected rate is the maximum.
    float expected;
  } cases[] = {
      {0.5f, 1.0f, SpeechSynthesizer::kDefaultSpeechRate},
      {0.5f, 1.5f, 1.5f * SpeechSynthesizer::kDefaultSpeechRate},
      {0.5f, 2.0f, SpeechSynthesizer::kMaximumSpeechRate},
      {0.25f, 1.0f, 0.5f * SpeechSynthesizer::kDefaultSpeechRate},
  };
  for (const auto& c : cases) {
    multiplier = c.multiplier;
    player->play("rate", "en-US", c.rate);
    advance(100ms);
    ASSERT_NE(synthesizer, nullptr);
    EXPECT_FLOAT_EQ(synthesizer->rate, c.expected) << c.rate << " x " << c.multiplier;
  }
}

TEST_F(SpeechAudioPlayerManagerTest, StaleKokoroCallbacksLeaveIsPlayingAlone) {
  localOn = true;
  player->play("old", std::nullopt, 0.5f);
  advance(100ms);
  localStarts[0]();
  mainQueue.pump();
  EXPECT_TRUE(playing());

  player->play("new", std::nullopt, 0.5f);
  advance(100ms);
  localStarts[1]();
  mainQueue.pump();
  localDones[0]();  // the superseded request ends late
  mainQueue.pump();
  EXPECT_TRUE(playing()) << "the old request's end does not silence the new one";

  player->stop();
  // The callback belongs to the latest request, but the stop has ended it, so it must not set the
  // flag again.
  localStarts[1]();  // a late start after stop
  mainQueue.pump();
  EXPECT_FALSE(playing());

  player->play("last", std::nullopt, 0.5f);
  advance(100ms);
  // This request never reported a start, yet its end must still clear the flag.
  localDones[2]();
  mainQueue.pump();
  EXPECT_FALSE(playing()) << "the current request's end clears it";
}

TEST_F(SpeechAudioPlayerManagerTest, ANewPlayStopsKokoroSoOldLocalAudioNeverOverlapsCloudAudio) {
  localOn = true;
  player->play("local words", std::nullopt, 0.5f);
  advance(100ms);
  // The first play may already have stopped the local voice, so the test counts from here.
  const int before = localStops;
  config.isCustomAPIEnabled = true;
  player->play("cloud words", std::nullopt, 0.5f);
  // Neither a pump nor a clock step comes before this check: the old voice is stopped within play
  // itself, ahead of any cloud answer.
  EXPECT_EQ(localStops, before + 1);
  player->stop();
  EXPECT_EQ(localStops, before + 2);
}

TEST_F(SpeechAudioPlayerManagerTest, CloudAudioIsCachedPlayedAndFallsBackWithoutARace) {
  config.isCustomAPIEnabled = true;
  player->play("hello", "en-US", 0.5f);
  mainQueue.pump();
  ASSERT_TRUE(pending);
  advance(30s);  // no timeout of the player's own
  EXPECT_EQ(log, (std::vector<std::string>{"cloud:hello:en-US"}));
  pending(CustomTTSResult{.audio = wav(), .error = std::nullopt});
  EXPECT_TRUE(playing());
  // The one-second clip has to run to its end here, so this pumps the queue instead of stepping
  // the clock.
  EXPECT_TRUE(mainQueue.pumpUntil([this] { return !playing(); })) << "the end of the audio clears the flag";

  // The second time the cache answers and nothing is sent.
  log.clear();
  player->play("hello", "en-US", 0.5f);
  mainQueue.pump();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(playing());
  player->stop();
  EXPECT_FALSE(playing());

  // A failure falls back to local speech, with its line.
  LogCapture logs;
  player->play("fails", "en-US", 0.5f);
  mainQueue.pump();
  pending(CustomTTSResult{.audio = std::nullopt,
                          .error = CustomTTSError{.domain = "CustomTTSManager.Google", .code = 500, .description = "boom"}});
  EXPECT_EQ(log.back(), "system:fails:en-US");
  EXPECT_TRUE(logs.contains("[AudioPlayerManager] 在线 TTS 失败，回退本地发声: boom"));

  // Cached audio that no decoder reads is dropped and local speech follows.
  TTSCustomConfig garbled = config;
  garbled.languageCode = "en-US";
  // The key must equal the one play builds for a rate of 0.5 and a multiplier of 1, which is a
  // speaking rate of 1.0. With another key the bad entry would not be found and a cloud request
  // would be made.
  garbled.speakingRate = 1.0;
  cache.store("not audio at all", ttsCacheKey("garbled", garbled));
  player->play("garbled", "en-US", 0.5f);
  mainQueue.pump();
  EXPECT_EQ(log.back(), "system:garbled:en-US");
  EXPECT_TRUE(logs.contains("[AudioPlayerManager] 在线音频解码失败: "));
  // If the entry stayed, each later play of this text would meet the same unreadable audio.
  EXPECT_FALSE(cache.load(ttsCacheKey("garbled", garbled)).has_value());

  // Stopped while synthesising: no fallback, but the audio is kept.
  log.clear();
  player->play("late", "en-US", 0.5f);
  mainQueue.pump();
  player->stop();
  EXPECT_TRUE(task->cancelled);
  // The completion arrives although the task was cancelled, as a reply already under way can.
  pending(CustomTTSResult{.audio = wav(), .error = std::nullopt});
  mainQueue.pump();
  EXPECT_EQ(log, (std::vector<std::string>{"cloud:late:en-US"}));
  EXPECT_FALSE(playing());
  TTSCustomConfig sent = config;
  sent.languageCode = "en-US";
  sent.speakingRate = 1.0;
  EXPECT_TRUE(cache.load(ttsCacheKey("late", sent)).has_value());
}

TEST_F(SpeechAudioPlayerManagerTest, AStalledSystemVoiceIsRebuiltOnceThenGivenUp) {
  player->play("stall", "en-US", 0.5f);
  advance(100ms);
  EXPECT_TRUE(playing());
  EXPECT_EQ(synthesizersMade, 1);
  // No start was reported within 1500 ms, so a second synthesizer is made. When that one is silent
  // for as long, the request ends.
  advance(1500ms);
  EXPECT_EQ(synthesizersMade, 2);
  EXPECT_TRUE(playing());
  advance(1500ms);
  EXPECT_FALSE(playing());

  // A voice that starts and finishes clears the flag at its end.
  player->play("fine", "en-US", 0.5f);
  advance(100ms);
  synthesizer->start();
  mainQueue.pump();
  // The same wait as before, but this voice has reported its start, so it is neither replaced nor
  // ended.
  advance(1500ms);
  EXPECT_TRUE(playing());
  synthesizer->finish();
  mainQueue.pump();
  EXPECT_FALSE(playing());
  EXPECT_EQ(synthesizersMade, 3) << "the given-up synthesizer was dropped";

  // A later piece that never begins ends the reading too.
  player->play("first. second.", "en-US", 0.5f);
  advance(100ms);
  synthesizer->start();
  synthesizer->startPiece(1000ms);
  mainQueue.pump();
  // The piece is given 1000 ms and the next one 1500 ms more to begin, so the reading lasts
  // through 2499 ms and ends at 2500 ms.
  advance(2499ms);
  EXPECT_TRUE(playing());
  advance(1ms);
  EXPECT_FALSE(playing());
  player->play("again", "en-US", 0.5f);
  advance(100ms);
  // The count was 3 before the two-piece reading, so that reading reused the synthesizer that had
  // finished normally, and only the stall led to a new one.
  EXPECT_EQ(synthesizersMade, 4) << "the stalled synthesizer was dropped";
}

}  // namespace
}  // namespace mivela
