// The system voice reading a text aloud through the speech router, into the
// null output in real time: the time from speak() to the first sound, and
// the longest time the main thread was kept from its queue while the reading
// started and ran (a 1 ms ticker on the main queue measures the gaps), for a
// short text and a long one (3,640 characters), beside the ticker alone
// (Arg 0), whose gaps are the queue's own wake-up granularity.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "mivela/core/TTSCustomConfig.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/speech/AudioOutput.h"
#include "mivela/speech/InterpretationSpeaker.h"
#include "mivela/speech/TTSAudioCache.h"
#include "mivela/speech/SystemSpeechSynthesizer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string textOf(std::size_t characters) {
  const std::string chinese = "今天的天气很好，我们一起去公园散步吧。";  // 19 characters
  const std::string english = "The quick brown fox jumps over the lazy dog. ";  // 45 characters
  std::string text;
  std::size_t count = 0;
  while (count + 64 <= characters) {
    text += chinese + english;
    count += 64;
  }
  return text + std::string(characters - count, 'a');
}

void BM_SystemVoiceLongText(benchmark::State& state) {
  const std::string text = textOf(static_cast<std::size_t>(state.range(0)));
  double firstAudioTotal = 0, stallMax = 0;
  for (auto _ : state) {
    mivela::MainQueue mainQueue;
    mainQueue.bindToCurrentThread();
    std::atomic<bool> playing{false};
    Clock::time_point heard;
    mivela::TTSAudioCache cache(std::nullopt);
    auto speaker = mivela::InterpretationSpeaker::make({
        .mainQueue = &mainQueue,
        .loadConfig = [] { return mivela::TTSCustomConfig{}; },
        .rateMultiplier = [] { return 1.0f; },
        // The cloud voice is off in the settings: never asked.
        .synthesize = [](std::string, const mivela::TTSCustomConfig&, mivela::CustomTTSManager::Completion) {
          return std::shared_ptr<mivela::HttpTask>();
        },
        .cache = &cache,
        .localSpeak = [](std::string, std::function<void()>, std::function<void()>, float) { return false; },
        .localStop = [] {},
        .makeSynthesizer =
            [&] {
              return std::make_unique<mivela::EspeakSpeechSynthesizer>(mivela::EspeakSpeechSynthesizerOptions{
                  .makeOutput = [] { return std::make_shared<mivela::NullAudioOutput>(); },
                  .onPiecePlaying =
                      [&](std::size_t piece) {
                        if (piece == 0 && !playing.exchange(true)) heard = Clock::now();
                      },
              });
            },
    });
    // The ticker: every gap between two ticks is time the queue was held up.
    Clock::duration longest{};
    Clock::time_point last = Clock::now();
    std::function<void()> tick = [&] {
      const auto now = Clock::now();
      longest = std::max(longest, now - last);
      last = now;
      mainQueue.postAfter(1ms, tick);
    };
    mainQueue.post(tick);
    mainQueue.pumpUntil([] { return false; }, 50ms);
    longest = {};
    const auto spoken = Clock::now();
    last = spoken;
    if (text.empty()) {
      heard = Clock::now();  // the baseline: the ticker alone
      playing = true;
    } else {
      speaker->speak(text, "zh-CN");
    }
    mainQueue.pumpUntil([&] { return playing.load(); }, 20s);
    mainQueue.pumpUntil([] { return false; }, 2s);  // the reading goes on
    speaker->stop();
    mainQueue.pumpUntil([] { return false; }, 20ms);
    firstAudioTotal += std::chrono::duration<double, std::milli>(heard - spoken).count();
    stallMax = std::max(stallMax, std::chrono::duration<double, std::milli>(longest).count());
    tick = [] {};
  }
  state.counters["first_audio_ms"] = firstAudioTotal / static_cast<double>(state.iterations());
  state.counters["longest_stall_ms"] = stallMax;
}
BENCHMARK(BM_SystemVoiceLongText)->Arg(0)->Arg(60)->Arg(3640)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
