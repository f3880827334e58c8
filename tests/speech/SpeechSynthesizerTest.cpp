/*
 * Checks speech synthesis in layers: voice lookup and text chunking as plain functions, then the
 * sound data itself, then EspeakSpeechSynthesizer playing into a null output, alone and beneath an
 * InterpretationSpeaker. The playing tests get their results through callbacks that may run on
 * another thread, so one collects events under a mutex and the other counts in atomics while the
 * test pumps the main queue. Each sets up its callbacks before speaking, so early events are not
 * missed.
 */
#include "mivela/speech/SpeechSynthesizer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mivela/speech/AudioPlayer.h"
#include "mivela/speech/SystemSpeechSynthesizer.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace mivela {
namespace {

TEST(SpeechSynthesizer, VoicesCarryTheirTags) {
  std::vector<std::string> tags;
  for (const auto& voice : SpeechSynthesizer::voices()) tags.push_back(voice.language);
  EXPECT_EQ(tags, (std::vector<std::string>{"zh-CN", "zh-HK", "en-US"}));
  // Lookup accepts an underscore for the hyphen. A region without a voice falls back to one of the
  // same language, as en-GB does to en-US, while a language without a voice gives nothing.
  EXPECT_EQ(SpeechSynthesizer::voice("zh_CN")->name, "cmn-latn-pinyin");
  EXPECT_EQ(SpeechSynthesizer::voice("zh-HK")->name, "yue");
  EXPECT_EQ(SpeechSynthesizer::voice("en-GB")->language, "en-US");
  EXPECT_FALSE(SpeechSynthesizer::voice("fr-FR"));
  EXPECT_EQ(SpeechSynthesizer::wordsPerMinute(0.0f), 80);
  // The scale bends at the middle: a straight line from 80 to 450 would give 265 here, not 175.
  EXPECT_EQ(SpeechSynthesizer::wordsPerMinute(0.5f), 175);
  EXPECT_EQ(SpeechSynthesizer::wordsPerMinute(1.0f), 450);
}

TEST(SpeechSynthesizer, EveryVoiceProducesAudibleSpeech) {
  for (const auto& [language, text] : std::vector<std::pair<std::string, std::string>>{
           {"zh-CN", "你好，世界。中国银行。"}, {"zh-HK", "你好"}, {"en-US", "Hello, this is a test."}}) {
    SCOPED_TRACE(language);
    const auto wav = SpeechSynthesizer::synthesize(text, *SpeechSynthesizer::voice(language), 0.5f);
    ASSERT_TRUE(wav);
    std::string error;
    // Building a player checks that the bytes are a well-formed sound file, and the null output
    // means no audio device is needed.
    auto player = AudioPlayer::make(*wav, error, std::make_shared<NullAudioOutput>());
    ASSERT_TRUE(player) << error;
    EXPECT_EQ(player->format().channelCount, 1u);
    EXPECT_GT(player->duration(), 0.3);
    // Not silence: the samples move.
    double energy = 0;
    // Samples start after the 44-byte WAV header and take two bytes each; the i + 1 bound keeps an
    // odd last byte from being read as half a sample.
    for (std::size_t i = 44; i + 1 < wav->size(); i += 2) {
      // The low byte comes first. Going through unsigned char stops a low byte of 0x80 or more
      // from being sign-extended over the high byte: 0x80 then 0xFF gives 0xFF80, which is -128.
      const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>((*wav)[i]) |
                                                    (static_cast<unsigned char>((*wav)[i + 1]) << 8));
      energy += static_cast<double>(sample) * sample;
    }
    // Root mean square over all samples: the sum of squares divided by the sample count, then the
    // root. Near-silence stays close to 0.
    EXPECT_GT(std::sqrt(energy / ((wav->size() - 44) / 2)), 300.0);
  }
  // Faster speech is shorter.
  const auto voice = *SpeechSynthesizer::voice("en-US");
  EXPECT_LT(SpeechSynthesizer::synthesize("Hello, this is a test.", voice, 1.0f)->size(),
            SpeechSynthesizer::synthesize("Hello, this is a test.", voice, 0.2f)->size());
}

}  // namespace
}  // namespace mivela

namespace mivela {
namespace {

TEST(EspeakSpeechSynthesizer, ReportsStartAndFinishOfAnUtterance) {
  ::setenv("MIVELA_AUDIO_OUTPUT", "null", 1);
  EspeakSpeechSynthesizer synthesizer;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  auto delegate = std::make_shared<SpeechSynthesizerDelegate>();
  auto record = [&](std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    changed.notify_all();
  };
  delegate->didStart = [&](const SpeechUtterance*) { record("start"); };
  delegate->didFinish = [&](const SpeechUtterance*) { record("finish"); };
  delegate->didCancel = [&](const SpeechUtterance*) { record("cancel"); };
  synthesizer.setDelegate(delegate);
  auto utterance = std::make_shared<SpeechUtterance>(SpeechUtterance{"你好", SpeechSynthesizer::voice("zh-CN"), 0.5f});
  synthesizer.speak(utterance);
  std::unique_lock lock(mutex);
  // The predicate is tested before waiting, so events recorded before the lock was taken still
  // count. It accepts two events of whatever kind, so a cancel fails the comparison below instead
  // of running into the timeout.
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (std::vector<std::string>{"start", "finish"}));
}

}  // namespace
}  // namespace mivela

#include "mivela/platform/MainQueue.h"
#include "mivela/speech/InterpretationSpeaker.h"
#include "mivela/speech/TTSAudioCache.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

TEST(SpeechSynthesizer, ChunksKeepTheFirstShortAndCutAtSentencesCommasAndCharacters) {
  struct Case {
    std::string text;
    // Limits in UTF-8 bytes, for the first chunk and for the later ones; a Chinese character or
    // full-width mark takes 3.
    std::size_t first, rest;
    std::vector<std::string> chunks;
  };
  // Sentences are split even when the limit would hold them all: the first text is 36 bytes. The
  // point inside 3.14 ends nothing, and a space goes to the chunk after it. With 12 bytes the cut
  // falls after the comma, which ends exactly there. With 7, two characters fit and the spare byte
  // stays unused, since a character is never split. A remainder of blanks yields no chunk.
  const std::vector<Case> cases = {
      {"你好。今天天气很好！走吧", 100, 100, {"你好。", "今天天气很好！", "走吧"}},
      {"Pi is 3.14. Really? Yes", 100, 100, {"Pi is 3.14.", " Really?", " Yes"}},
      {"一二三，四五六七八九十", 12, 100, {"一二三，", "四五六七八九十"}},
      {"一二三四五", 7, 6, {"一二", "三四", "五"}},
      {"。\n  \n", 100, 100, {"。"}},
      {"", 10, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SpeechSynthesizer::speechChunks(c.text, c.first, c.rest), c.chunks);
  }
}

// A text of 3,640 characters: sentences of Chinese and English.
std::string longText() {
  const std::string chinese = "今天的天气很好，我们一起去公园散步吧。";  // 19 characters
  const std::string english = "The quick brown fox jumps over the lazy dog. ";  // 45 characters
  std::string text;
  std::size_t characters = 0;
  // Characters are counted by hand because std::string counts bytes. 56 rounds of 64 make 3584,
  // and the letters added below fill the missing 56.
  while (characters + 64 <= 3640) {
    text += chinese + english;
    characters += 64;
  }
  text += std::string(3640 - characters, 'a');
  return text;
}

// The system voice reads a long text: synthesis runs off the main thread,
// which keeps serving its queue, the first sentence is heard before the rest
// is synthesized, and the start watchdog leaves the reading alone.
TEST(EspeakSpeechSynthesizer, ALongTextStreamsOffTheMainThread) {
  MainQueue mainQueue;
  mainQueue.bindToCurrentThread();
  // Atomic because the synthesizer's callbacks write them off the main thread while the test reads
  // them.
  std::atomic<std::size_t> synthesized{0}, pieces{0};
  std::atomic<std::size_t> synthesizedWhenFirstPlayed{0};
  std::atomic<bool> firstPlayed{false};
  int made = 0;
  TTSAudioCache cache(std::nullopt);
  auto speaker = InterpretationSpeaker::make({
      .mainQueue = &mainQueue,
      .loadConfig = [] { return TTSCustomConfig{}; },
      .rateMultiplier = [] { return 1.0f; },
      // The cloud voice is off in the settings: never asked.
      .synthesize = [](std::string, const TTSCustomConfig&, CustomTTSManager::Completion) {
        return std::shared_ptr<HttpTask>();
      },
      .cache = &cache,
      .localSpeak = [](std::string, std::function<void()>, std::function<void()>, float) { return false; },
      .localStop = [] {},
      .makeSynthesizer =
          [&] {
            // Counts how often the speaker asks for a system voice; a second one would mean that
            // the watchdog gave up on the first.
            ++made;
            return std::make_unique<EspeakSpeechSynthesizer>(EspeakSpeechSynthesizerOptions{
                .makeOutput = [] { return std::make_shared<NullAudioOutput>(); },
                .onPieceSynthesized =
                    [&](std::size_t, std::size_t total) {
                      // Stored before the counter goes up, so a thread that sees a synthesized
                      // piece also sees the total.
                      pieces = total;
                      ++synthesized;
                    },
                .onPiecePlaying =
                    [&](std::size_t piece) {
                      if (piece == 0 && !firstPlayed.exchange(true)) synthesizedWhenFirstPlayed = synthesized.load();
                    },
            });
          },
  });
  int starts = 0, finishes = 0;
  speaker->onSpeakStart = [&] { ++starts; };
  speaker->onSpeakFinish = [&] { ++finishes; };
  const std::string text = longText();
  // Cut with the synthesizer's own limits, so the total is known before it reports one. The text
  // must give well over a few pieces, or the checks for unfinished synthesis would prove nothing.
  const std::size_t total = SpeechSynthesizer::speechChunks(text, EspeakSpeechSynthesizer::kFirstPieceBytes,
                                                            EspeakSpeechSynthesizer::kPieceBytes)
                                .size();
  ASSERT_GT(total, 10u);

  speaker->speak(text, "zh-CN");
  bool served = false;
  mainQueue.post([&] { served = true; });
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return served; }, 5s));
  // Compared with the precomputed total, since pieces may still be 0 at this point.
  EXPECT_LT(synthesized.load(), total) << "the main queue ran while the text was being synthesized";
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return firstPlayed.load(); }, 10s));
  EXPECT_EQ(pieces.load(), total);
  EXPECT_LT(synthesizedWhenFirstPlayed.load(), pieces.load()) << "heard before the whole text was synthesized";
  // Past the start watchdog: still the first synthesizer, still speaking.
  mainQueue.pumpUntil([] { return false; }, 2s);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(finishes, 0);
  EXPECT_LT(synthesized.load(), pieces.load()) << "a few pieces ahead of the sound, not the whole text";
  speaker->stop();
  // stop() reports the finish before it returns; the queue is not pumped in between.
  EXPECT_EQ(finishes, 1);
}

}  // namespace
}  // namespace mivela
