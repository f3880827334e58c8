// Time per key of the syllable segmentation while a user types full pinyin:
// an input of N letters is typed letter by letter into a segmenter with an
// empty cache, each key asking for the readings of the whole input so far.
// Reports the time per key ("per_key") and keys per second.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "mivela/pinyin/PinyinCorrectionEngine.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

// 40 letters of ordinary text ("zhong hua ren min gong he guo wan sui wo men dou ai t").
constexpr std::string_view kTyped = "zhonghuarenmingongheguowansuiwomendouait";
static_assert(kTyped.size() == 40);

std::shared_ptr<const PinyinValidator> shippedValidator() {
  std::ifstream in(MIVELA_SYLLABLES_JSON, std::ios::binary);
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto data = PinyinSyllablesData::decode(json);
  return std::make_shared<const PinyinValidator>(PinyinValidator::withSyllables(data ? data->syllables
                                                                                     : std::vector<std::string>{}));
}

void segmentWhileTyping(benchmark::State& state, bool withCorrections, bool withFuzzy) {
  const auto validator = shippedValidator();
  const auto engine = PinyinCorrectionEngine::create(validator, nullptr, nullptr);
  if (withFuzzy) {
    for (const auto key : {"fuzzy_zh_z", "fuzzy_ch_c", "fuzzy_sh_s", "fuzzy_l_n", "fuzzy_ang_an", "fuzzy_eng_en",
                           "fuzzy_in_ing"}) {
      engine->settings()->setBool(key, true);
    }
    engine->reloadSettings();
  }
  const auto segmenter = PinyinSegmentValidator::create(validator, engine, nullptr, nullptr);
  segmenter->setAutoCorrectEnabled(withCorrections);
  segmenter->setKeyboardCorrectEnabled(withCorrections);

  const auto letters = static_cast<std::size_t>(state.range(0));
  const std::string text(kTyped.substr(0, letters));
  std::size_t readings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    segmenter->resetState();
    segmenter->stats();  // applies the reset outside the timed part
    state.ResumeTiming();
    for (std::size_t length = 1; length <= text.size(); ++length) {
      const auto results = segmenter->segment(std::string_view(text).substr(0, length));
      readings += results.size();
      benchmark::DoNotOptimize(results);
    }
  }
  const auto keys = static_cast<double>(letters);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(letters));
  state.counters["per_key"] =
      benchmark::Counter(keys, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["readings_per_key"] =
      static_cast<double>(readings) / (static_cast<double>(state.iterations()) * keys);
}

void BM_SegmentWhileTyping(benchmark::State& state) { segmentWhileTyping(state, false, false); }
void BM_SegmentWhileTypingWithCorrections(benchmark::State& state) { segmentWhileTyping(state, true, false); }
void BM_SegmentWhileTypingWithFuzzy(benchmark::State& state) { segmentWhileTyping(state, true, true); }

BENCHMARK(BM_SegmentWhileTyping)->DenseRange(1, 10, 1)->DenseRange(15, 40, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SegmentWhileTypingWithCorrections)->Arg(1)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SegmentWhileTypingWithFuzzy)->Arg(1)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mivela
