// Time per key of the whole keystroke road on the shipped lexicon database
// (a copy): each letter goes into the composition model, its query runs on
// the query queue with every stage the input method runs (segmentation,
// Chinese and English lookup, sentence and mixed composition, emoji and
// symbols; shape codes present but off, as by default), presentation, and
// the result is applied on the main queue, without a window. Inputs are typed key by key into a fresh
// composition, grouped by class: single syllables, words, abbreviations,
// 20-30-letter sentences and sixty letters of run-together English. Reports
// per class the median and 99th percentile time per key, the peak
// resident memory of the process and its private memory (RssAnon).
//
// With MIVELA_DEV_SET pointing at a development set (hanzi, pinyin, joined
// pinyin per tab-separated line), BM_DevSetTop1 types the first
// MIVELA_DEV_SET_LINES lines (default 300) and reports how often the first
// candidate is the phrase, the share of right characters, top-5 and the
// per-key times; MIVELA_DEV_SET_MISSES=1 also lists the lines it got wrong
// with the first five candidates.
// With --peer it follows the contract of the side-by-side comparison with
// other engines instead: lines of joined pinyin on standard input, each
// typed key by key into a fresh composition (nothing committed, nothing
// learnt), and per line "input TAB top1 .. top5 TAB total_us TAB
// max_key_us" on standard output; on standard error the time to the first
// key and, at the end, the private and peak memory.
// The everyday set beside this file (everyday_sentences.tsv) is typed by
// BM_EverydayTop1 on every run; MIVELA_EVERYDAY_SET names another file.
// MIVELA_KEY_TRACE=1 lists the time of every key on standard error;
// MIVELA_KEYBOARD_DB names another lexicon database to type against (with
// the technical word weights of its folder).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "EmojiSymbolMaps.h"
#include "GivenNameModel.h"
#include "mivela/engine/EnglishSegmenter.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/engine/KeyViewModel.h"
#include "LexiconCompositionStage.h"
#include "LexiconEmojiSymbolStage.h"
#include "LexiconEnglishStage.h"
#include "mivela/engine/LexiconInputQueryService.h"
#include "ShapeLexicon.h"
#include "TechnicalWordWeights.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/HeapTuning.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

const std::filesystem::path kResources = std::filesystem::path(MIVELA_BUILD_BUNDLE) /
                                         "Contents/Library/Input Methods/MivelaKeyboardMacOs.app/Contents/Resources";

const std::vector<std::string> kSyllables = {"a", "wo", "ni", "ta", "shi", "de", "zhuang", "xiang", "chuang",
                                             "guo", "lv", "er", "yue", "qiong", "shuang"};
const std::vector<std::string> kWords = {"nihao",   "zhongguo", "women",     "beijing",  "diannao",  "xuexiao",
                                         "pengyou", "gongzuo",  "shijian",   "wenti",    "jiandan",  "kaixin",
                                         "xiexie",  "yinwei",   "dianying",  "chuzuche", "tushuguan", "xihuan"};
const std::vector<std::string> kAbbreviations = {"nh", "zg", "bj", "wm", "dn", "bjdx", "zgr", "wxh", "sj", "xx",
                                                 "pyq", "gz"};
const std::vector<std::string> kSentences = {
    "woaibeijingtiananmen",           "jintiantianqizhenhao",          "womenyiqiqukanbaba",
    "mingtianwoyaoqushangban",        "zhegewentifeichangjiandan",     "tabuxihuanchiyu",
    "qingbabangwoxiugaiyixia",        "wozaitushuguankanshu",          "nixianzaiyouzhongyaodeshiqingma",
    "zuotianxiawuxialeyichangdayu",   "zhongguorenminyinhang",         "womenxiagexingqijianmian",
    "zheshiyigehenyouyisidewenti",    "woxiangqushangdianmaidongxi",   "tamenzhengzaikaihui",
};

// Run-together English of about sixty letters.
const std::vector<std::string> kLongEnglish = {
    "thequickbrownfoxjumpsoverthelazydogwhilethecatsleepsinthesun",
    "pleasesendmethereportbeforethemeetingstartstomorrowmorning",
    "iwouldliketoknowwhetheryoucancomewithustothelibrarytoday",
};

struct KeystrokeRig {
  KeystrokeRig() {
    // Without the syllable list every input reads as English and the figures
    // mean nothing; the input method's target copies it into the bundle.
    if (!std::filesystem::exists(kResources / "valid_pinyin_syllables.json")) {
      std::fprintf(stderr, "keystroke_bench: %s is missing; build the MivelaKeyboardMacOs target first\n",
                   (kResources / "valid_pinyin_syllables.json").c_str());
      std::exit(1);
    }
    // As the input method does at start.
    keepFreedHeapForReuse();
    const char* other = std::getenv("MIVELA_KEYBOARD_DB");
    const auto shipped = other ? std::filesystem::path(other) : kResources / "keyboard.db";
    std::filesystem::copy_file(shipped, dir / "keyboard.db");
    repository = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [path = (dir / "keyboard.db").string()](bool) {
          return ResolvedDatabasePath{.path = path, .copied = false};
        },
        .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
        .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
        .connectInBackground = false,
    });
    repository->openDatabase(false);
    syllables = std::make_shared<const PinyinValidator>(
        std::vector<Bundle>{Bundle(kResources.parent_path().parent_path())});
    segmenter = PinyinSegmentValidator::create(syllables, nullptr, nullptr, nullptr);
    englishSegmenter = std::make_unique<EnglishSegmenter>(std::make_shared<EnglishSegmenterFlags>());
    defaults = UserDefaults::inMemory();
    service = LexiconInputQueryService::create(LexiconInputQueryServiceOptions{
        .repository = repository.get(),
        .segmenter = segmenter,
        .syllables = syllables,
        .defaults = defaults,
        .stages =
            QueryStages{
                .shapeCodes = std::make_shared<ShapeLexiconStage>(repository.get(), defaults),
                .english = std::make_shared<LexiconEnglishStage>(LexiconEnglishStageOptions{
                    .repository = repository.get(), .segmenter = englishSegmenter.get(), .defaults = defaults}),
                .composition = LexiconCompositionStage::create(
                    *repository, syllables,
                    TechnicalWordWeights::load(shipped.parent_path() /
                                               (std::string(TechnicalWordWeights::kResource) + ".json")),
                    GivenNameModel::load(shipped.parent_path() / (std::string(GivenNameModel::kResource) + ".json"))),
                .emojiAndSymbols = std::make_shared<LexiconEmojiSymbolStage>(
                    std::make_shared<EmojiSymbolMaps>(EmojiSymbolMapsOptions{
                        .locateResource = [](std::string_view name) -> std::optional<std::filesystem::path> {
                          return kResources / (std::string(name) + ".json");
                        }})),
            },
        .runInBackground = [](std::function<void()> work) { work(); },
    });
    mainQueue.bindToCurrentThread();
    model = KeyViewModel::create(KeyViewModelServices{
        .defaults = defaults,
        .mainQueue = &mainQueue,
        .queryService = service,
        .segmentValidator = segmenter,
        .syllableValidator = syllables,
    });
    model->onCandidatesUpdate = [this](const std::vector<Candidate>& list) { shown = list; };
    model->onCandidatesWithTranslationsUpdate = [this](const std::vector<Candidate>& list, const TranslationLists&) {
      shown = list;
    };
  }

  // The query of the key has run and its result is on show.
  void settle() {
    for (int round = 0; round < 50; ++round) {
      model->queryQueue().sync([] {});
      if (mainQueue.pump() == 0) return;
    }
  }

  // Types `input` into a fresh composition; appends the time of each key.
  void type(std::string_view input, std::vector<double>& perKeyMicros) {
    model->reset();
    settle();
    shown.clear();
    for (std::size_t i = 0; i < input.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      model->appendInput(input.substr(i, 1));
      settle();
      const auto elapsed = std::chrono::steady_clock::now() - start;
      perKeyMicros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
      if (tracesKeys) std::fprintf(stderr, "key\t%s\t%zu\t%.0f\n", std::string(input).c_str(), i + 1, perKeyMicros.back());
    }
  }

  // MIVELA_KEY_TRACE=1 lists every key's time (input, letters typed, µs).
  const bool tracesKeys = std::getenv("MIVELA_KEY_TRACE") != nullptr;
  test::TempDir dir;
  std::unique_ptr<PinyinRepository> repository;
  std::shared_ptr<const PinyinValidator> syllables;
  std::shared_ptr<PinyinSegmentValidator> segmenter;
  std::unique_ptr<EnglishSegmenter> englishSegmenter;
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<LexiconInputQueryService> service;
  MainQueue mainQueue{std::make_shared<ManualClock>()};
  std::shared_ptr<KeyViewModel> model;
  std::vector<Candidate> shown;
};

KeystrokeRig& rig() {
  static KeystrokeRig instance;
  return instance;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The private memory of the process (RssAnon of /proc/self/status), in MB:
// the lexicon's mapped pages are shared page cache and not in it.
double privateResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("RssAnon:")) return std::strtod(line.c_str() + 8, nullptr) / 1024.0;
  }
  return 0;
}

void reportPerKey(benchmark::State& state, const std::vector<double>& perKeyMicros) {
  state.counters["keys"] = static_cast<double>(perKeyMicros.size());
  state.counters["median_us"] = percentile(perKeyMicros, 0.5);
  state.counters["p99_us"] = percentile(perKeyMicros, 0.99);
  state.counters["max_us"] = percentile(perKeyMicros, 1.0);
  state.counters["peak_rss_MB"] = peakResidentMegabytes();
  state.counters["rss_anon_MB"] = privateResidentMegabytes();
}

void typeClass(benchmark::State& state, const std::vector<std::string>& inputs) {
  auto& keys = rig();
  std::vector<double> perKey;
  for (auto _ : state) {
    for (const auto& input : inputs) keys.type(input, perKey);
  }
  reportPerKey(state, perKey);
}

void BM_SingleSyllables(benchmark::State& state) { typeClass(state, kSyllables); }
void BM_Words(benchmark::State& state) { typeClass(state, kWords); }
void BM_Abbreviations(benchmark::State& state) { typeClass(state, kAbbreviations); }
void BM_Sentences(benchmark::State& state) { typeClass(state, kSentences); }
void BM_LongEnglish(benchmark::State& state) { typeClass(state, kLongEnglish); }

BENCHMARK(BM_SingleSyllables)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Words)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Abbreviations)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Sentences)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LongEnglish)->Unit(benchmark::kMillisecond)->Iterations(3);

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Characters of `got` equal to `want` at the same position.
std::size_t sameCharacters(std::string_view got, std::string_view want) {
  std::size_t same = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < got.size() && j < want.size()) {
    std::size_t a = 1;
    std::size_t b = 1;
    while (i + a < got.size() && (static_cast<unsigned char>(got[i + a]) & 0xC0) == 0x80) ++a;
    while (j + b < want.size() && (static_cast<unsigned char>(want[j + b]) & 0xC0) == 0x80) ++b;
    same += got.substr(i, a) == want.substr(j, b);
    i += a;
    j += b;
  }
  return same;
}

struct Phrase {
  std::string hanzi;
  std::string joined;
};

// Lines of "hanzi TAB spaced pinyin TAB joined pinyin", at most `lines`.
std::vector<Phrase> readPhrases(const std::string& path, std::size_t lines) {
  std::vector<Phrase> phrases;
  std::ifstream file(path);
  for (std::string line; phrases.size() < lines && std::getline(file, line);) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    Phrase phrase;
    std::string spaced;
    if (std::getline(fields, phrase.hanzi, '\t') && std::getline(fields, spaced, '\t') &&
        std::getline(fields, phrase.joined, '\t')) {
      phrases.push_back(std::move(phrase));
    }
  }
  return phrases;
}

// Types every phrase and reports how often the first candidate is the
// phrase, the share of right characters, top-5 and the per-key times.
void typePhrases(benchmark::State& state, const std::vector<Phrase>& phrases) {
  if (phrases.empty()) {
    state.SkipWithError("no phrases to type");
    return;
  }
  // MIVELA_DEV_SET_MISSES=1 lists every line whose first candidate is wrong.
  const bool listMisses = std::getenv("MIVELA_DEV_SET_MISSES") != nullptr;
  auto& keys = rig();
  std::vector<double> perKey;
  std::vector<double> slowestPerLine;
  std::size_t top1 = 0;
  std::size_t top5 = 0;
  std::size_t characters = 0;
  std::size_t right = 0;
  for (auto _ : state) {
    for (const auto& phrase : phrases) {
      const std::size_t before = perKey.size();
      keys.type(phrase.joined, perKey);
      slowestPerLine.push_back(*std::max_element(perKey.begin() + static_cast<std::ptrdiff_t>(before), perKey.end()));
      const auto& shown = keys.shown;
      const std::string first = shown.empty() ? std::string() : shown.front().text;
      top1 += first == phrase.hanzi;
      top5 += std::any_of(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, shown.size())),
                          [&](const Candidate& c) { return c.text == phrase.hanzi; });
      characters += characterCount(phrase.hanzi);
      right += sameCharacters(first, phrase.hanzi);
      if (listMisses && first != phrase.hanzi) {
        std::string firstFive;
        for (std::size_t i = 0; i < std::min<std::size_t>(5, shown.size()); ++i) firstFive += "\t" + shown[i].text;
        std::fprintf(stderr, "miss\t%s\t%s%s\n", phrase.joined.c_str(), phrase.hanzi.c_str(), firstFive.c_str());
      }
    }
  }
  reportPerKey(state, perKey);
  const auto total = static_cast<double>(phrases.size() * state.iterations());
  state.counters["phrases"] = static_cast<double>(phrases.size());
  state.counters["top1_pct"] = 100.0 * static_cast<double>(top1) / total;
  state.counters["top5_pct"] = 100.0 * static_cast<double>(top5) / total;
  state.counters["char_pct"] = 100.0 * static_cast<double>(right) / static_cast<double>(characters);
  state.counters["line_max_p99_us"] = percentile(slowestPerLine, 0.99);
}

void BM_DevSetTop1(benchmark::State& state) {
  const char* path = std::getenv("MIVELA_DEV_SET");
  if (!path) {
    state.SkipWithError("MIVELA_DEV_SET is not set");
    return;
  }
  const char* linesSetting = std::getenv("MIVELA_DEV_SET_LINES");
  const std::size_t lines = linesSetting ? std::strtoul(linesSetting, nullptr, 10) : 300;
  typePhrases(state, readPhrases(path, lines));
}

BENCHMARK(BM_DevSetTop1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The everyday first-candidate goal, checked in the output: "goal_met" is 1
// when at least this share of the everyday phrases come first.
constexpr double kEverydayTop1Goal = 90.0;

void BM_EverydayTop1(benchmark::State& state) {
  const char* other = std::getenv("MIVELA_EVERYDAY_SET");
  typePhrases(state, readPhrases(other ? other : MIVELA_EVERYDAY_SET, std::numeric_limits<std::size_t>::max()));
  if (state.counters.contains("top1_pct")) {
    const double top1 = state.counters["top1_pct"];
    state.counters["goal_met"] = top1 >= kEverydayTop1Goal ? 1 : 0;
    if (top1 < kEverydayTop1Goal) {
      std::fprintf(stderr, "everyday set: first candidate right for %.1f %% of phrases, below the goal of %.0f %%\n",
                   top1, kEverydayTop1Goal);
    }
  }
}

BENCHMARK(BM_EverydayTop1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The comparison contract: joined pinyin on standard input, per line the
// first five candidates and the total and slowest key in microseconds.
int runAsPeer() {
  const auto launch = std::chrono::steady_clock::now();
  auto& keys = rig();
  const auto ready = std::chrono::steady_clock::now();
  std::vector<double> perKey;
  // The same warm-up as the other engines' harnesses: the first lookups
  // page in the database.
  for (const char* warmUp : {"nihao", "zhongguorenmin", "bj"}) keys.type(warmUp, perKey);
  std::fprintf(stderr, "ours load_ms=%.0f warmup_ms=%.0f\n",
               std::chrono::duration<double, std::milli>(ready - launch).count(),
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ready).count());
  for (std::string line; std::getline(std::cin, line);) {
    std::string input;
    for (const char c : line) {
      if ((c >= 'a' && c <= 'z') || c == '\'') input.push_back(c);
    }
    std::string row = input;
    perKey.clear();
    if (!input.empty()) keys.type(input, perKey);
    for (std::size_t i = 0; i < 5; ++i) {
      row += '\t';
      if (!input.empty() && i < keys.shown.size()) {
        for (const char c : keys.shown[i].text) row.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
      }
    }
    double total = 0;
    double slowest = 0;
    for (const double micros : perKey) {
      total += micros;
      slowest = std::max(slowest, micros);
    }
    std::printf("%s\t%lld\t%lld\n", row.c_str(), static_cast<long long>(total), static_cast<long long>(slowest));
    std::fflush(stdout);
  }
  std::fprintf(stderr, "ours rss_anon_MB=%.1f peak_rss_MB=%.1f\n", privateResidentMegabytes(), peakResidentMegabytes());
  return 0;
}

}  // namespace
}  // namespace mivela

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--peer") return mivela::runAsPeer();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
