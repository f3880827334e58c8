/*
 * Drives the interpretation speaker with fake voices and hand-moved time, and checks the order of
 * events in one shared log. With cloud speech on, a reading tries the cache, then the cloud, then
 * the local voice, then the system voice; with it off, it begins at the local voice. Tests hold
 * the callbacks the speaker passes out and fire them when they choose, then pump the queue. That
 * makes late, missing and stale answers repeatable.
 */
#include "mivela/speech/InterpretationSpeaker.h"

#include <gtest/gtest.h>

#include "mivela/platform/Log.h"
#include "WAVFile.h"
#include "SpeechOutputFixture.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using test::HeldTask;

class InterpretationSpeakerTest : public test::SpeechOutputFixture {
 protected:
  void SetUp() override {
    mainQueue.bindToCurrentThread();
    // The options hold pointers to the inherited queue and cache. As a member of the derived
    // class, `speaker` is released before either of them is destroyed.
    speaker = InterpretationSpeaker::make(InterpretationSpeakerOptions{
        .mainQueue = &mainQueue,
        .loadConfig = [this] { return config; },
        .rateMultiplier = [] { return 1.0f; },
        .synthesize =
            [this](std::string text, const TTSCustomConfig&, CustomTTSManager::Completion done) {
              log.push_back("cloud:" + text);
              // Kept instead of called, so the test decides when, and whether, the cloud answers.
              pending = std::move(done);
              task = std::make_shared<HeldTask>();
              return task;
            },
        .cache = &cache,
        .localSpeak =
            [this](std::string text, std::function<void()> onStart, std::function<void()> onDone, float) {
              // Returning false declines the text, and the speaker moves on to the system voice.
              if (!localOn) return false;
              log.push_back("local:" + text);
              localStart = std::move(onStart);
              localDone = std::move(onDone);
              return true;
            },
        .localStop = [this] { ++localStops; },
        .makePlayer = playerMaker(),
        .makeSynthesizer = synthesizerMaker(),
    });
    speaker->onSpeakStart = [this] { log.push_back("start"); };
    speaker->onSpeakFinish = [this] { log.push_back("finish"); };
    config.isCustomAPIEnabled = false;
  }
  void cloudOn() { config.isCustomAPIEnabled = true; }
  // A tenth of a second of sound: 1600 samples at 16000 a second, short enough to play to its end
  // in a test.
  std::string wav() {
    std::vector<std::int16_t> samples(1600, 1000);
    return WAVFile::fromSamples(samples, 16000);
  }

  std::function<void()> localStart, localDone;
  std::shared_ptr<InterpretationSpeaker> speaker;
};

// Text is trimmed before use, and text that is blank after trimming returns without disturbing the
// current reading. With no language given, the text itself decides it.
TEST_F(InterpretationSpeakerTest, FinishIsReportedBeforeTheNextStartAndBlankTextChangesNothing) {
  speaker->speak("  你好 \n");
  EXPECT_EQ(log, (std::vector<std::string>{"system:你好:zh-CN", "start"}));
  speaker->speak(" \n\t");
  mainQueue.pump();
  EXPECT_EQ(log.size(), 2u);
  // Replaces a reading that is still going, so its finish must be logged before the new one is
  // handed to a voice.
  speaker->speak("hello", "en");
  const std::vector<std::string> expected{"system:你好:zh-CN", "start", "finish", "system:hello:en-US", "start"};
  EXPECT_EQ(log, expected);
  synthesizer->start();
  synthesizer->finish();
  mainQueue.pump();
  EXPECT_EQ(log.back(), "finish");
  speaker->stop();
  // One finish for the replaced reading and one for the completed one; stopping when idle adds
  // none.
  EXPECT_EQ(std::count(log.begin(), log.end(), "finish"), 2);
}

// Unlike the system voice, whose start is logged as soon as it gets the text, the local voice has
// started only once its callback says so.
TEST_F(InterpretationSpeakerTest, TheLocalVoiceReportsThroughItsCallbacksWhileCurrent) {
  localOn = true;
  speaker->speak("hello");
  EXPECT_EQ(log, (std::vector<std::string>{"local:hello"}));
  localStart();
  mainQueue.pump();
  // Copied first, because the next request overwrites `localDone`.
  auto staleDone = localDone;
  speaker->speak("again");
  staleDone();  // arrives after the next request began: ignored
  mainQueue.pump();
  // This finish comes from the second request replacing the first; the stale callback would have
  // made it two.
  EXPECT_EQ(std::count(log.begin(), log.end(), "finish"), 1);
  localStart();
  localDone();
  mainQueue.pump();
  EXPECT_EQ(std::count(log.begin(), log.end(), "start"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "finish"), 2);
}

TEST_F(InterpretationSpeakerTest, ACloudFailureAtTwoSecondsFallsBackAtOnce) {
  cloudOn();
  speaker->speak("hello");
  mainQueue.pump();
  ASSERT_TRUE(pending);
  advance(2000ms);
  EXPECT_EQ(log, (std::vector<std::string>{"cloud:hello"}));
  // The fallback happens inside this call, with no further pump and without waiting for the
  // five-second limit.
  pending(CustomTTSResult{std::nullopt, CustomTTSError{"CustomTTSManager.Google", 500, "HTTP 500: x"}});
  EXPECT_EQ(log, (std::vector<std::string>{"cloud:hello", "system:hello:en-US", "start"}));
  synthesizer->start();
  // Reaches five seconds in total, when the cloud limit would have fired and spoken the text
  // again.
  advance(3000ms);  // the timer was cancelled with the failure
  EXPECT_EQ(std::count(log.begin(), log.end(), "system:hello:en-US"), 1);
}

TEST_F(InterpretationSpeakerTest, ASlowCloudIsCutAtFiveSeconds) {
  cloudOn();
  localOn = true;
  speaker->speak("hello");
  mainQueue.pump();
  advance(4999ms);
  EXPECT_EQ(log, (std::vector<std::string>{"cloud:hello"}));
  // The limit falls at exactly 5000 ms. No start is logged, as the local voice has not called
  // back.
  advance(1ms);
  EXPECT_TRUE(task->cancelled);
  EXPECT_EQ(log, (std::vector<std::string>{"cloud:hello", "local:hello"}));
}

TEST_F(InterpretationSpeakerTest, CloudAudioIsCachedAndACacheHitMakesNoRequest) {
  cloudOn();
  speaker->speak("hello");
  mainQueue.pump();
  pending(CustomTTSResult{wav(), std::nullopt});
  EXPECT_EQ(log, (std::vector<std::string>{"cloud:hello", "start"}));
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return log.back() == "finish"; }));

  log.clear();
  // Cleared so that a completion found here afterwards could only come from a new request.
  pending = nullptr;
  speaker->speak("hello");
  mainQueue.pump();
  EXPECT_FALSE(pending);
  EXPECT_EQ(log, (std::vector<std::string>{"start"}));
}

TEST_F(InterpretationSpeakerTest, CloudAudioThatDoesNotDecodeFallsBackAndLeavesTheCache) {
  cloudOn();
  speaker->speak("hello");
  mainQueue.pump();
  pending(CustomTTSResult{std::string("<html>not audio</html>"), std::nullopt});
  EXPECT_EQ(log, (std::vector<std::string>{"cloud:hello", "system:hello:en-US", "start"}));
  // Stopping before the log is cleared keeps this reading's finish out of the entries checked
  // next.
  speaker->stop();
  log.clear();
  speaker->speak("hello");
  mainQueue.pump();
  EXPECT_EQ(log.front(), "cloud:hello");  // a miss again
}

// No start was reported, so no finish may be either. Advancing past five seconds shows that the
// limit does not trigger a fallback after the stop.
TEST_F(InterpretationSpeakerTest, StopDuringTheCloudStepIsSilent) {
  cloudOn();
  speaker->speak("hello");
  mainQueue.pump();
  speaker->stop();
  EXPECT_TRUE(task->cancelled);
  advance(6000ms);
  EXPECT_EQ(log, (std::vector<std::string>{"cloud:hello"}));
  EXPECT_GE(localStops, 2);
}

TEST_F(InterpretationSpeakerTest, AStalledSystemVoiceIsRebuiltAtOneAndAHalfSecondsAndGivenUpAtThree) {
  speaker->speak("hello");
  EXPECT_EQ(synthesizersMade, 1);
  advance(1499ms);
  EXPECT_EQ(synthesizersMade, 1);
  advance(1ms);
  EXPECT_EQ(synthesizersMade, 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "start"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "finish"), 0);
  advance(1500ms);
  EXPECT_EQ(std::count(log.begin(), log.end(), "finish"), 1);

  // A synthesizer that starts is left alone.
  log.clear();
  speaker->speak("again");
  synthesizer->start();
  mainQueue.pump();
  advance(2000ms);
  // The third is made for this new reading, after the second was given up; the count shows no
  // rebuild during it.
  EXPECT_EQ(synthesizersMade, 3);
  EXPECT_EQ(std::count(log.begin(), log.end(), "finish"), 0);
}

// A long reading plays piece by piece: each piece that begins sets the time
// by which the next is due (its length and the watchdog's 1.5 s).
TEST_F(InterpretationSpeakerTest, ALaterPieceThatNeverBeginsEndsTheReadingWithTheWatchdogsError) {
  LogCapture logs;
  speaker->speak("第一句。第二句。");
  synthesizer->start();
  // The second piece is now due at 2000 + 1500 = 3500 ms, which is why 3499 ms passes quietly and
  // one more ends the reading.
  synthesizer->startPiece(2000ms);
  mainQueue.pump();
  // Past the start watchdog, the first piece still playing: nothing happens.
  advance(3499ms);
  EXPECT_EQ(std::count(log.begin(), log.end(), "finish"), 0);
  EXPECT_FALSE(logs.contains("系统发音"));
  // The second piece never begins: the reading ends, and the next one is
  // read by a new synthesizer.
  advance(1ms);
  EXPECT_EQ(std::count(log.begin(), log.end(), "finish"), 1);
  EXPECT_TRUE(logs.contains("[InterpretationSpeaker] 系统发音 1.5s 内未起播，重建合成器"));
  // The replacement is not built yet; it is made when the next reading begins.
  EXPECT_EQ(synthesizersMade, 1);

  // Pieces that keep coming, however long the reading, are left alone.
  log.clear();
  speaker->speak("第三句。第四句。第五句。");
  EXPECT_EQ(synthesizersMade, 2);
  synthesizer->start();
  for (int piece = 0; piece < 3; ++piece) {
    synthesizer->startPiece(2000ms);
    mainQueue.pump();
    // Each piece begins 100 ms before its deadline and sets a new one, so 10.2 seconds in all pass
    // without a timeout.
    advance(3400ms);
  }
  synthesizer->finish();
  mainQueue.pump();
  // Finishing must also drop the last deadline, or it would fire here and report a second finish.
  advance(5000ms);
  EXPECT_EQ(std::count(log.begin(), log.end(), "finish"), 1);
  EXPECT_EQ(synthesizersMade, 2);
}

// Automatic detection goes by the text, short codes gain a region as ja becomes ja-JP, and codes
// not in the table, including the oddly cased Fr, come back unchanged. Voice lookup accepts an
// underscore, gives zh-TW the zh-CN voice, and returns nothing for Japanese.
TEST(InterpretationSpeakerLanguages, TableAndVoices) {
  EXPECT_EQ(InterpretationSpeaker::ttsLanguageCode("zh-Hans", "x"), "zh-CN");
  EXPECT_EQ(InterpretationSpeaker::ttsLanguageCode("auto", "你好"), "zh-CN");
  EXPECT_EQ(InterpretationSpeaker::ttsLanguageCode("auto", "hello"), "en-US");
  EXPECT_EQ(InterpretationSpeaker::ttsLanguageCode("pt-BR", "x"), "pt-BR");
  EXPECT_EQ(InterpretationSpeaker::ttsLanguageCode("Fr", "x"), "Fr");
  EXPECT_EQ(InterpretationSpeaker::ttsLanguageCode("ja", "x"), "ja-JP");
  EXPECT_EQ(InterpretationSpeaker::systemSpeechVoice("zh-CN")->language, "zh-CN");
  EXPECT_EQ(InterpretationSpeaker::systemSpeechVoice("zh_HK")->language, "zh-HK");
  EXPECT_EQ(InterpretationSpeaker::systemSpeechVoice("zh-TW")->language, "zh-CN");
  EXPECT_FALSE(InterpretationSpeaker::systemSpeechVoice("ja-JP"));
}

}  // namespace
}  // namespace mivela

#include "mivela/speech/InterpretationCandidateSpeaker.h"

namespace mivela {
namespace {

// Calls go through the base class reference, as the engine would make them, and must land in the
// same speaker with text and language intact.
TEST_F(InterpretationSpeakerTest, TheCandidateSpeakerSpeaksThroughTheRouter) {
  InterpretationCandidateSpeaker candidates(*speaker);
  CandidateSpeaker& asSeenByTheEngine = candidates;
  asSeenByTheEngine.speak("hello", "ja");
  EXPECT_EQ(log, (std::vector<std::string>{"system:hello:-", "start"}));  // ja-JP: no such voice
  asSeenByTheEngine.speak("世界", "auto");
  EXPECT_EQ(log.back(), "start");
  // The finish of the replaced reading comes earlier in the log, so the last two entries belong to
  // this one.
  EXPECT_EQ(log[log.size() - 2], "system:世界:zh-CN");
}

}  // namespace
}  // namespace mivela
