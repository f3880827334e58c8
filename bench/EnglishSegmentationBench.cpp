// Time per key of the English word split while a user types English without
// blanks: an input of N letters is typed letter by letter into the segmenter,
// each key splitting the whole input so far, on the shipped lexicon database
// (a copy, so that nothing is written to the build's file). Reports the time
// per key ("per_key") and keys per second.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "mivela/engine/EnglishSegmenter.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

// 60 letters of ordinary English, and the same with two swapped letters and
// a run of letters that are no words.
constexpr std::string_view kSentence = "iloveyouverymuchandiwanttogotothebeachwithyoutomorrowmorning";
constexpr std::string_view kTypos = "iloveyouverymcuhandiwnattogotothebeachwithyoutomorrowmorning";
constexpr std::string_view kNoise = "qzxvkjqzxvkjqzxvkjqzxvkjqzxvkjqzxvkjqzxvkjqzxvkjqzxvkjqzxvkj";
static_assert(kSentence.size() == 60 && kTypos.size() == 60 && kNoise.size() == 60);

struct ShippedLexicon {
  ShippedLexicon() {
    const std::filesystem::path shipped = std::filesystem::path(MIVELA_BUILD_BUNDLE) /
                                          "Contents/Library/Input Methods/MivelaKeyboardMacOs.app/Contents/Resources/"
                                          "keyboard.db";
    std::filesystem::copy_file(shipped, dir / "keyboard.db");
    repository = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [path = (dir / "keyboard.db").string()](bool) {
          return ResolvedDatabasePath{.path = path, .copied = false};
        },
        .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
        .preferredLanguages = nullptr,
        .clock = nullptr,
        .connectInBackground = false,
        .mainQueue = nullptr,
    });
    repository->openDatabase(false);
  }

  test::TempDir dir;
  std::unique_ptr<PinyinRepository> repository;
};

ShippedLexicon& lexicon() {
  static ShippedLexicon shipped;
  return shipped;
}

void typeLetterByLetter(benchmark::State& state, std::string_view typed) {
  auto& repository = *lexicon().repository;
  const auto letters = static_cast<std::size_t>(state.range(0));
  const std::string text(typed.substr(0, letters));
  std::size_t candidates = 0;
  for (auto _ : state) {
    // A fresh segmenter per run: the word-test memo starts empty as on the
    // first composition.
    state.PauseTiming();
    EnglishSegmenter segmenter(std::make_shared<EnglishSegmenterFlags>());
    state.ResumeTiming();
    for (std::size_t length = 1; length <= text.size(); ++length) {
      const auto result = segmenter.segment(std::string_view(text).substr(0, length), repository);
      candidates += result.size();
      benchmark::DoNotOptimize(result);
    }
  }
  const auto keys = static_cast<double>(letters);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(letters));
  state.counters["per_key"] =
      benchmark::Counter(keys, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["candidates_per_key"] =
      static_cast<double>(candidates) / (static_cast<double>(state.iterations()) * keys);
}

void BM_SplitEnglishWhileTyping(benchmark::State& state) { typeLetterByLetter(state, kSentence); }
void BM_SplitEnglishWithTyposWhileTyping(benchmark::State& state) { typeLetterByLetter(state, kTypos); }
void BM_SplitNonWordsWhileTyping(benchmark::State& state) { typeLetterByLetter(state, kNoise); }

BENCHMARK(BM_SplitEnglishWhileTyping)->Arg(8)->Arg(20)->Arg(40)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitEnglishWithTyposWhileTyping)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitNonWordsWhileTyping)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mivela
