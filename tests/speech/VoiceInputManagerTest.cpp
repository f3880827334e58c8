#include "mivela/speech/VoiceInputManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "AudioFixtures.h"
#include "ScriptedDictation.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/PropertyValue.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/speech/AudioInputEngine.h"
#include "mivela/speech/SpeechTranscriberManager.h"
#include "VoiceSegmentAudioWriter.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A microphone the test speaks into: push() hands a buffer to the tap on
// the calling thread, as the capture thread would.
struct FakeInput final : AudioInputEngine {
  TapBlock tap;
  bool running = false;
  std::optional<AudioEngineError> startError;
  std::int64_t sampleTime = 0;

  AudioFormat inputFormat() override { return AudioFormat{16000, 1}; }
  bool installTap(std::uint32_t, const AudioFormat&, TapBlock block) override {
    // A second tap is refused while one is in place, so a restart needs removeTap first.
    if (tap) return false;
    tap = std::move(block);
    return true;
  }
  void removeTap() override { tap = nullptr; }
  void prepare() override {}
  std::optional<AudioEngineError> start() override {
    // The error stays set, so each start fails until the test resets it.
    if (startError) return startError;
    running = true;
    return std::nullopt;
  }
  void stop() override { running = false; }
  void reset() override {}
  bool isRunning() const override { return running; }
  // The default 4000 frames are 0.25 s at 16 kHz, above the 1600 frames a segment needs before the
  // writer hands out its file, so one push is enough for a cloud call.
  void push(std::uint32_t frames = 4000) {
    // Without a tap or before start the buffer is dropped and the sample time stands still, so the
    // audio that does arrive has no gap in its times.
    if (!tap || !running) return;
    tap(test::toneBuffer({16000, 1}, frames, 440, sampleTime), AudioTime{sampleTime, 0});
    sampleTime += frames;
  }
};

// Only records the cancellation. The completion stays callable, so a test can still deliver a late
// reply to a cancelled request.
struct FakeRequest final : HttpTask {
  bool cancelled = false;
  void cancel() override { cancelled = true; }
  bool isCancelled() const override { return cancelled; }
};

// One request the manager made, kept with its completion so that the test decides when, in which
// order and with what result it is answered.
struct CloudCall {
  fs::path file;
  std::string language;
  CustomSpeechManager::Completion completion;
  std::shared_ptr<FakeRequest> request;
};

// Playback never ends by itself: isPlaying stays true until stop() or until the test clears it.
struct FakePlayer final : AudioPlayerManager {
  int stops = 0;
  void play(const std::string&, const std::optional<std::string>&, float) override { isPlaying = true; }
  void stop() override {
    ++stops;
    isPlaying = false;
  }
};

class VoiceInputManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainQueue.bindToCurrentThread();
    fs::create_directories(directory);
    fs::permissions(directory, fs::perms::owner_all);
    // The lambdas capture the fixture, and the queue, transcriber and player are passed by
    // address, so TearDown releases the manager while they still exist. The settings are read
    // through a lambda at call time, which lets a test change config after SetUp.
    manager = VoiceInputManager::make({
        .mainQueue = &mainQueue,
        .defaults = defaults,
        .audioInput = input,
        .transcriber = &transcriber,
        .segmentDirectory = directory / "segments",
        .loadSpeechConfig = [this] { return config; },
        .transcribe =
            [this](const fs::path& file, const SpeechCustomConfig&, std::string language,
                   CustomSpeechManager::Completion completion) {
              // The same request object is recorded and returned, so the test sees a cancel() the
              // manager calls on it. Nothing completes here; the call stays in flight until the
              // test answers.
              auto request = std::make_shared<FakeRequest>();
              cloud.push_back({file, language, std::move(completion), request});
              return request;
            },
        .requestRecordPermission = [this](std::function<void(bool)> answer) { answer(permission); },
        .bindSpeechOutput =
            [this](std::function<void()> start, std::function<void()> finish) {
              speakStart = std::move(start);
              speakFinish = std::move(finish);
            },
        .stopSpeechOutput = [this] { ++speechStops; },
        .player = &player,
    });
    manager->onVolatileText = [this](const std::string& text) { previews.push_back(text); };
    manager->onFinalText = [this](const std::string& text) { finals.push_back(text); };
    manager->onTurnComplete = [this](const std::string& text) { turns.push_back(text); };
  }
  void TearDown() override {
    manager.reset();
    fs::remove_all(directory);
  }

  void start() {
    manager->startRecording();
    mainQueue.pump();
  }
  // Needs a start that got as far as making an analyzer: after a refused permission the list is
  // empty and back() would be undefined.
  test::ScriptedAnalyzer& analyzer() { return *engine.made.back(); }
  // Gives text without audio. A segment made only of this has no sound to send and is committed
  // with its local text even when the cloud is on.
  void say(const std::string& text, bool isFinal = false) {
    analyzer().emit(text, isFinal);
    mainQueue.pump();
  }
  // Audio of a segment long enough for the cloud.
  void speak(const std::string& text) {
    // The buffer is pumped through before the text arrives, so the segment already has its audio
    // when it is finalized.
    input->push();
    mainQueue.pump();
    say(text);
  }
  void advance(Clock::Duration by) {
    // Moves in steps of 10 ms and pumps after each, so a timer set by another timer's callback
    // starts close to its due time. One jump of 13 s would run the first timers late and start the
    // following ones only at the end.
    for (Clock::Duration moved{}; moved < by; moved += 10ms) {
      clock->advance(10ms);
      mainQueue.pump();
    }
  }
  void reply(std::size_t call, const std::string& text) {
    cloud.at(call).completion(CustomSpeechResult{text, std::nullopt});
    mainQueue.pump();
  }
  std::size_t segmentFiles() const {
    std::size_t count = 0;
    // The folder may not exist yet, and iterating over a missing one would throw; it counts as no
    // files.
    if (fs::exists(directory / "segments")) {
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory / "segments")) ++count;
    }
    return count;
  }

  // The order of these members matters: the queue is built from the clock, and the transcriber
  // from the engine, assets, queue and defaults, so they must be declared before it.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  MainQueue mainQueue{clock};
  std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
  test::ScriptedEngine engine;
  test::InstalledAssets assets;
  SpeechTranscriberManager transcriber{engine, assets, mainQueue, defaults,
                                       [](std::int64_t) { return std::vector<std::string>{}; }};
  std::shared_ptr<FakeInput> input = std::make_shared<FakeInput>();
  // The process id keeps test processes that run side by side out of each other's folder.
  fs::path directory = fs::temp_directory_path() / ("voice-input-test-" + std::to_string(::getpid()));
  SpeechCustomConfig config;
  bool permission = true;
  std::vector<CloudCall> cloud;
  std::function<void()> speakStart, speakFinish;
  int speechStops = 0;
  FakePlayer player;
  std::shared_ptr<VoiceInputManager> manager;
  std::vector<std::string> previews, finals, turns;
};

TEST_F(VoiceInputManagerTest, CloudOffCommitsAfterSilenceAndTheRefinementWait) {
  // Both passes use the same manager, so the second also shows that a new turn works after stop().
  for (const bool finalArrives : {true, false}) {
    SCOPED_TRACE(finalArrives);
    finals.clear();
    start();
    ASSERT_TRUE(*manager->isRecording);
    EXPECT_EQ(engine.locales.back(), "zh_CN");
    say("hello");
    say("hello world");
    EXPECT_EQ(previews.back(), "hello world");
    // Stops 10 ms short of the 2 s limit, so the count taken next is the one before the silence
    // ends; the following 20 ms cross it.
    advance(1990ms);
    const int finalizesBefore = analyzer().finalizes;
    advance(20ms);  // 2 s of silence: the refinement asks for the final
    EXPECT_EQ(analyzer().finalizes, finalizesBefore + 1);
    EXPECT_TRUE(finals.empty());
    if (finalArrives) {
      advance(300ms);
      // The final comes about 310 ms into the refinement and is committed within 60 ms, without
      // waiting out the full second.
      say("Hello world.", true);
      advance(60ms);
      EXPECT_EQ(finals, std::vector<std::string>{"Hello world."});
    } else {
      // The refinement is 10 ms old here, so this reaches 960 ms, still inside its wait of one
      // second. The next 100 ms reach 1060 ms, and the last volatile text is committed instead.
      advance(950ms);
      EXPECT_TRUE(finals.empty());
      advance(100ms);
      EXPECT_EQ(finals, std::vector<std::string>{"hello world"});
    }
    EXPECT_EQ(manager->latestText(), finals.back());
    manager->stop();
    mainQueue.pump();
    EXPECT_EQ(turns.back(), finals.back());
  }
}

TEST_F(VoiceInputManagerTest, FinalResultsJoinAndStaleFinalsAreSuppressed) {
  start();
  say("a", true);
  say("b", true);
  EXPECT_EQ(manager->accumulatedFinalText(), "a b");
  // The volatile text is trimmed before it is joined with one space to the finals, hence "a b c".
  say("  c  ");
  EXPECT_EQ(manager->combinedText(), "a b c");
  // Three suppressions within a second drop three finals; the fourth passes,
  // and a fourth call while three are expected adds none.
  for (int i = 0; i < 4; ++i) manager->suppressStaleFinals();
  mainQueue.pump();
  for (const char* text : {"x", "y", "z", "w"}) say(text, true);
  EXPECT_EQ(manager->accumulatedFinalText(), "a b w");
  // After the window, finals are accepted again.
  manager->suppressStaleFinals();
  advance(1s);
  say("v", true);
  EXPECT_EQ(manager->accumulatedFinalText(), "a b w v");
  // White space only commits nothing.
  manager->discardCurrentText();
  say("   ");
  manager->finalizeSegment(true);
  EXPECT_TRUE(finals.empty());
}

TEST_F(VoiceInputManagerTest, CloudRepliesAreCommittedInSpokenOrder) {
  config.isCustomAPIEnabled = true;
  defaults->set("voiceInputLanguage", PropertyValue("en_US"));
  // A retention time of 0 switches the idle timer off, so the long advances below cannot end the
  // turn.
  defaults->set("voiceRetentionTime", PropertyValue(0));
  start();
  speak("zero");
  manager->finalizeSegment(true);
  speak("one");
  manager->finalizeSegment(true);
  ASSERT_EQ(cloud.size(), 2u);
  EXPECT_EQ(cloud[0].language, "en_US");
  EXPECT_TRUE(fs::exists(cloud[0].file));
  say("two");
  // The preview shows the segments still waiting for the cloud, with their local text, ahead of
  // the one being spoken.
  EXPECT_EQ(previews.back(), "zero one two");
  // The later segment's reply comes first. It is trimmed and its file deleted at once, but its
  // commit waits for segment zero, so finals stays empty.
  reply(1, "  ONE\n");
  EXPECT_TRUE(finals.empty());
  EXPECT_FALSE(fs::exists(cloud[1].file));
  reply(0, "ZERO");
  EXPECT_EQ(finals, (std::vector<std::string>{"ZERO", "ONE"}));
  EXPECT_EQ(previews.back(), "two");

  // A segment without audio is committed at once; one whose reply is too
  // slow, with its local text after 12 s.
  manager->finalizeSegment(true);
  EXPECT_EQ(finals.back(), "two");
  speak("three");
  manager->finalizeSegment(true);
  ASSERT_EQ(cloud.size(), 3u);
  // 11900 ms and then 200 ms more make 12100 ms, one check on each side of the 12 s limit.
  advance(11900ms);
  EXPECT_EQ(finals.size(), 3u);
  advance(200ms);
  EXPECT_EQ(finals, (std::vector<std::string>{"ZERO", "ONE", "two", "three"}));
  EXPECT_TRUE(cloud[2].request->cancelled);
  EXPECT_EQ(manager->inFlightCloudCount(), 0u);
  // A reply of white space only gives the local text too.
  speak("four");
  manager->finalizeSegment(true);
  reply(3, " \n");
  EXPECT_EQ(finals.back(), "four");
}

TEST_F(VoiceInputManagerTest, TypingFlushesTheQueueWithoutCompletingTheTurn) {
  config.isCustomAPIEnabled = true;
  start();
  speak("ni hao");
  manager->finalizeSegment(true);
  speak("zai jian");
  manager->finalizeSegment(true);
  // This answer is held back, because the segment before it has none yet.
  reply(1, "再见");
  speak("hao");
  manager->pauseForTyping();
  // Typing does not wait: the unanswered segment is committed with its local text, the answered
  // one with its cloud text, and the open one with its local text, in spoken order.
  EXPECT_EQ(finals, (std::vector<std::string>{"ni hao", "再见", "hao"}));
  EXPECT_TRUE(turns.empty());
  EXPECT_TRUE(*manager->isPaused);
  EXPECT_TRUE(cloud[0].request->cancelled);
  EXPECT_FALSE(fs::exists(cloud[0].file));
  // The turn still ends normally later.
  manager->resumeRecording();
  advance(1s);  // late finals of the typed-over segment are no longer expected
  speak("more");
  manager->stop();
  mainQueue.pump();
  // Two calls came before the typing and one from "more". "hao" was committed locally and never
  // sent, so the reply below goes to call 2.
  ASSERT_EQ(cloud.size(), 3u);
  EXPECT_TRUE(turns.empty());
  reply(2, "更多");
  // The turn holds only what was spoken after the typing; the segments flushed by it are not
  // repeated.
  EXPECT_EQ(turns, std::vector<std::string>{"更多"});
}

TEST_F(VoiceInputManagerTest, StopWaitsForTheCloudAndDeletesTheSegmentFiles) {
  config.isCustomAPIEnabled = true;
  start();
  speak("first");
  manager->finalizeSegment(true);
  speak("second");
  input->push();  // audio of a third segment, still open
  mainQueue.pump();
  manager->stop();
  mainQueue.pump();
  EXPECT_FALSE(*manager->isRecording);
  EXPECT_EQ(speechStops, 1);
  EXPECT_EQ(player.stops, 1);
  // Call 0 comes from finalizeSegment and call 1 from stop(), which sends the open segment too.
  // The turn completes only when both are answered.
  ASSERT_EQ(cloud.size(), 2u);
  EXPECT_TRUE(turns.empty());
  reply(1, "SECOND");
  EXPECT_TRUE(turns.empty());
  reply(0, "FIRST");
  EXPECT_EQ(finals, (std::vector<std::string>{"FIRST", "SECOND"}));
  // Cloud texts are joined to the turn without a separator, while finals reports them one by one.
  EXPECT_EQ(turns, std::vector<std::string>{"FIRSTSECOND"});
  EXPECT_EQ(segmentFiles(), 0u);
  EXPECT_FALSE(transcriber.hasPipeline());
}

TEST_F(VoiceInputManagerTest, AStopsBackgroundWorkLeavesTheNextTurnAlone) {
  config.isCustomAPIEnabled = true;
  defaults->set("voiceRetentionTime", PropertyValue(0));
  start();
  speak("old");
  manager->stop();  // the background part waits for the cloud
  mainQueue.pump();
  ASSERT_EQ(cloud.size(), 1u);
  start();  // a new turn while the old one's cloud task runs
  EXPECT_TRUE(cloud[0].request->cancelled);
  input->push();
  mainQueue.pump();
  // 13 s outlast the 12 s cloud limit, so whatever the old stop() still had to do has had its
  // chance. It must not end the new recording, close the new analyzer's input or delete the new
  // segment file.
  advance(13s);
  EXPECT_TRUE(*manager->isRecording);
  EXPECT_TRUE(transcriber.hasPipeline());
  EXPECT_GT(analyzer().secondsFed, 0);
  EXPECT_FALSE(analyzer().inputFinished);
  EXPECT_EQ(segmentFiles(), 1u);  // the new turn's open segment
  // The old turn's segment was committed with its local text before the new
  // turn began, and that turn completed; its late reply changes nothing.
  EXPECT_EQ(finals, std::vector<std::string>{"old"});
  EXPECT_EQ(turns, std::vector<std::string>{"old"});
  // Calls the completion of the cancelled request directly, as a reply already under way would.
  cloud[0].completion(CustomSpeechResult{"OLD", std::nullopt});
  mainQueue.pump();
  EXPECT_EQ(finals, std::vector<std::string>{"old"});
}

TEST_F(VoiceInputManagerTest, ANewTurnDuringTheLastWordsRefinementKeepsThem) {
  start();
  input->push();
  mainQueue.pump();
  say("last words");
  manager->stop();  // waits up to a second for the recogniser's final
  mainQueue.pump();
  EXPECT_TRUE(finals.empty());
  start();
  // start() itself commits the pending words and completes the old turn before the new one begins;
  // no time has passed.
  EXPECT_EQ(finals, std::vector<std::string>{"last words"});
  EXPECT_EQ(turns, std::vector<std::string>{"last words"});
  // Longer than the refinement's one second, so a leftover timeout would have committed the words
  // a second time by now.
  advance(2s);
  EXPECT_EQ(finals, std::vector<std::string>{"last words"}) << "once";
}

// However a turn's cloud wait ends, each segment is committed once, in the
// order spoken.
TEST_F(VoiceInputManagerTest, EverySegmentIsCommittedOnceInOrder) {
  LogCapture log;
  struct Row {
    const char* what;
    std::function<void()> end;  // after "one" and "two" went to the cloud
    std::vector<std::string> finals;
  };
  const std::vector<Row> rows = {
      {"a new turn within the cloud wait, the second reply in",
       [&] {
         // Only the second segment is answered. The new turn settles the first with its local
         // text, so the result mixes "one" and "TWO".
         reply(1, "TWO");
         manager->stop();
         mainQueue.pump();
         start();
       },
       {"one", "TWO"}},
      {"a new turn while recording, nothing replied",
       [&] {
         manager->stop();
         mainQueue.pump();
         start();
         // Both replies come after the new turn has already committed the local texts, and so
         // change nothing.
         reply(0, "ONE");
         reply(1, "TWO");
       },
       {"one", "two"}},
      {"the cloud fails, then replies in reverse order",
       [&] {
         // A failed call falls back to the local "two", but still waits its place behind the first
         // segment.
         cloud.at(1).completion(CustomSpeechResult{std::nullopt, CustomSpeechError{"Provider", 500, "said: two"}});
         mainQueue.pump();
         reply(0, "ONE");
         manager->stop();
         mainQueue.pump();
       },
       {"ONE", "two"}},
      {"the cloud is too slow",
       [&] {
         manager->stop();
         mainQueue.pump();
         advance(13s);
       },
       {"one", "two"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    config.isCustomAPIEnabled = true;
    finals.clear();
    turns.clear();
    // Emptying the list makes the call numbers start at 0 again, as the rows' reply(0) and
    // reply(1) expect.
    cloud.clear();
    start();
    speak("one");
    manager->finalizeSegment(true);
    speak("two");
    manager->finalizeSegment(true);
    ASSERT_EQ(cloud.size(), 2u);
    row.end();
    EXPECT_EQ(finals, row.finals);
    EXPECT_EQ(turns, std::vector<std::string>{row.finals[0] + row.finals[1]});
    // Some rows leave a new turn recording. Stopping it and passing the 12 s limit lets pending
    // work run out before the next row.
    manager->stop();
    mainQueue.pump();
    advance(13s);
  }
  // A provider's reply body may quote the speaker: it is never logged.
  EXPECT_FALSE(log.contains("said: two"));
  // The log gives the provider, the status and the length of the body instead of its text: "said:
  // two" is 9 bytes.
  EXPECT_TRUE(log.contains("Cloud STT failed, falling back to local: Provider 500 (9 bytes)"));
}

TEST_F(VoiceInputManagerTest, OurOwnSpeechMutesCapture) {
  start();
  input->push();
  mainQueue.pump();
  const double fed = analyzer().secondsFed;
  EXPECT_GT(fed, 0);
  speakStart();
  EXPECT_TRUE(manager->isMuted());
  input->push();
  mainQueue.pump();
  EXPECT_EQ(analyzer().secondsFed, fed);
  speakFinish();
  // The speech output has finished, but the word player now plays: either one alone is enough to
  // mute capture.
  player.play("word", std::nullopt, 0.5f);
  EXPECT_TRUE(manager->isMuted());
  input->push();
  mainQueue.pump();
  EXPECT_EQ(analyzer().secondsFed, fed);
  // Clearing the flag is all it takes for the next buffer to reach the analyzer again.
  player.isPlaying = false;
  input->push();
  mainQueue.pump();
  EXPECT_GT(analyzer().secondsFed, fed);
}

TEST_F(VoiceInputManagerTest, FailedStartsReportTheirReason) {
  permission = false;
  start();
  EXPECT_FALSE(*manager->isRecording);
  ASSERT_TRUE(manager->errorMessage->has_value());
  // The first star reads the property, which holds an optional; the second reads the text inside
  // it.
  EXPECT_EQ(**manager->errorMessage, localizedDescription(TranscriptionError::microphonePermissionDenied));
  EXPECT_TRUE(engine.made.empty());

  permission = true;
  config.isCustomAPIEnabled = true;
  input->startError = AudioEngineError{-9996, "no input device could be opened"};
  start();
  EXPECT_FALSE(*manager->isRecording);
  EXPECT_EQ(*manager->errorMessage, std::optional<std::string>("no input device could be opened"));
  // A start that fails at the device leaves no segment file behind.
  EXPECT_EQ(segmentFiles(), 0u);

  input->startError.reset();
  start();
  EXPECT_TRUE(*manager->isRecording);
  EXPECT_FALSE(manager->errorMessage->has_value());
}

TEST_F(VoiceInputManagerTest, TheIdleTimerEndsATurnAfterTheRetentionTime) {
  defaults->set("voiceRetentionTime", PropertyValue(3));
  start();
  manager->pauseRecording();
  // 2900 ms and then 200 ms more put one check on each side of the 3 s retention time.
  advance(2900ms);
  EXPECT_TRUE(*manager->isRecording);
  advance(200ms);
  EXPECT_FALSE(*manager->isRecording);

  defaults->set("voiceRetentionTime", PropertyValue(0));
  start();
  advance(30s);
  EXPECT_TRUE(*manager->isRecording);
}

TEST_F(VoiceInputManagerTest, PauseDuringARefinementCompletesTheTurnAfterIt) {
  start();
  say("ni hao");
  advance(2010ms);  // the refinement runs
  manager->pauseRecording();
  EXPECT_TRUE(turns.empty());
  // With the 10 ms already run this makes 1110 ms, past the refinement's second. The pause leaves
  // the turn open until the last words are committed, so they are part of it.
  advance(1100ms);
  EXPECT_EQ(finals, std::vector<std::string>{"ni hao"});
  EXPECT_EQ(turns, std::vector<std::string>{"ni hao"});
  // Discarding drops the segment being spoken and keeps recording.
  manager->resumeRecording();
  say("oops");
  manager->discardCurrentText();
  EXPECT_EQ(previews.back(), "");
  // 3 s is the 2 s of silence plus the refinement's second, the span after which "oops" would be
  // due had it been kept.
  advance(3s);
  EXPECT_EQ(finals.size(), 1u);
  EXPECT_TRUE(*manager->isRecording);
}

}  // namespace
}  // namespace mivela
