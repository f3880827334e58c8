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
  EXPECT_EQ(SpeechSynthesizer::voice("zh_CN")->name, "cmn-latn-pinyin");
  EXPECT_EQ(SpeechSynthesizer::voice("zh-HK")->name, "yue");
  EXPECT_EQ(SpeechSynthesizer::voice("en-GB")->language, "en-US");
  EXPECT_FALSE(SpeechSynthesizer::voice("fr-FR"));
  EXPECT_EQ(SpeechSynthesizer::wordsPerMinute(0.0f), 80);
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
    auto player = AudioPlayer::make(*wav, error, std::make_shared<NullAudioOutput>());
    ASSERT_TRUE(player) << error;
    EXPECT_EQ(player->format().channelCount, 1u);
    EXPECT_GT(player->duration(), 0.3);
    // Not silence: the samples move.
    double energy = 0;
    for (std::size_t i = 44; i + 1 < wav->size(); i += 2) {
      const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>((*wav)[i]) |
                                                    (static_cast<unsigned char>((*wav)[i + 1]) << 8));
      energy += static_cast<double>(sample) * sample;
    }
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
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (std::vector<std::string>{"start", "finish"}));
}

}  // namespace
}  // namespace mivela
