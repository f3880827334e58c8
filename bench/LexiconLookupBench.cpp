// Per-call time of the Chinese lookups that run on every keystroke (exact
// reading, pinyin prefix, abbreviation), on a generated lexicon of the given
// number of words laid out by the shipped schema.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mivela/lexicon/LexiconSchema.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

// The generator draws from this table uniformly by index, so adding, removing or moving an entry
// changes every generated word and query.
constexpr const char* kSyllables[] = {
    "a",     "ai",   "an",    "ba",    "bai",  "ban",   "bao",  "bei",  "ben",   "bi",    "bian", "bu",
    "ca",    "cai",  "can",   "ce",    "ceng", "cha",   "chan", "chang", "che",  "chen",  "cheng", "chi",
    "chong", "chu",  "chuan", "ci",    "cong", "cun",   "da",   "dai",  "dan",   "dao",   "de",   "deng",
    "di",    "dian", "ding",  "dong",  "du",   "duan",  "fa",   "fan",  "fang",  "fei",   "fen",  "feng",
    "ga",    "gai",  "gan",   "gang",  "gao",  "ge",    "gong", "gu",   "guan",  "guo",   "hai",  "han",
    "hao",   "he",   "hong",  "hu",    "hua",  "huan",  "hui",  "ji",   "jia",   "jian",  "jiang", "jin",
    "jing",  "ju",   "ka",    "kai",   "kan",  "ke",    "kong", "la",   "lai",   "lan",   "li",   "lian",
    "liang", "lin",  "ling",  "liu",   "long", "lu",    "ma",   "mai",  "man",   "mei",   "men",  "mi",
    "min",   "ming", "na",    "nan",   "ni",   "nian",  "pai",  "pan",  "peng",  "pi",    "qi",   "qian",
    "qing",  "qu",   "ren",   "ri",    "rong", "san",   "sao",  "se",   "sen",   "sha",   "shan", "shang",
    "shao",  "she",  "shen",  "sheng", "shi",  "shou",  "shu",  "shui", "si",    "song",  "su",   "ta",
    "tai",   "tan",  "tian",  "tong",  "wai",  "wan",   "wang", "wei",  "wen",   "wo",    "wu",   "xi",
    "xia",   "xian", "xiang", "xiao",  "xin",  "xing",  "xue",  "ya",   "yan",   "yang",  "yao",  "ye",
    "yi",    "yin",  "ying",  "yong",  "you",  "yu",    "yuan", "yue",  "za",    "zai",   "zan",  "zao",
    "ze",    "zeng", "zha",   "zhan",  "zhang", "zhao", "zhe",  "zhen", "zheng", "zhi",   "zhong", "zhou",
    "zhu",   "zhuan", "zi",   "zong",  "zou",  "zu",    "zui",  "zuo",
};

// Inputs for all the lookups, taken from one generated word: the exact lookups use the whole
// reading, the prefix lookup the first syllable with the abbreviation, and the abbreviation lookup
// the typed form.
struct Query {
  std::string pinyin;
  std::string firstSyllable;
  std::string abbreviation;
  std::string typedAbbreviation;  // "zh", "ch", "sh" typed as lone "z", "c", "s"
};

// Every code point in the range takes exactly three bytes in UTF-8, so the bytes are assembled
// directly: 0x4E2D becomes E4 B8 AD. A range reaching below 0x0800 or above 0xFFFF would need
// other lengths.
std::string randomHan(std::mt19937& random, int characters) {
  std::uniform_int_distribution<int> codePoint(0x4E00, 0x9FA5);
  std::string text;
  for (int i = 0; i < characters; ++i) {
    const int c = codePoint(random);
    text.push_back(static_cast<char>(0xE0 | (c >> 12)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return text;
}

// Drops only an "h" that directly follows z, c or s: "zhg" becomes "zg", while "zhh" becomes "zh"
// because the second "h" stands for its own syllable.
std::string typedForm(const std::string& abbreviation) {
  std::string typed;
  for (std::size_t i = 0; i < abbreviation.size(); ++i) {
    const char c = abbreviation[i];
    typed.push_back(c);
    const bool retroflex = (c == 'z' || c == 'c' || c == 's') && i + 1 < abbreviation.size() && abbreviation[i + 1] == 'h';
    if (retroflex) ++i;
  }
  return typed;
}

// A generated lexicon and a repository on it, built once per size.
struct Lexicon {
  explicit Lexicon(int words) {
    test::LexiconFixture fixture(dir / "keyboard.db");
    // The fixed seed repeats the same draws on every run, which keeps timings comparable between
    // runs.
    std::mt19937 random(20240611);
    // The weights add up to 100 and so read as percentages; the draw itself is 0 to 3, hence the +
    // 1 where it is used.
    std::discrete_distribution<int> length({18, 55, 17, 10});  // 1 to 4 syllables
    std::uniform_int_distribution<std::size_t> syllable(0, std::size(kSyllables) - 1);
    std::uniform_int_distribution<std::int64_t> frequency(1, 200000);
    std::uniform_int_distribution<int> percent(0, 99);
    // A constant instead of the real time, so the stored timestamps are the same on every run.
    const std::int64_t now = 1'800'000'000;

    auto& db = fixture.database();
    // One transaction around all the inserts spares a commit per row.
    db.transaction([&] {
      for (int i = 0; i < words; ++i) {
        const int syllables = length(random) + 1;
        std::string pinyin;
        std::string first;
        for (int s = 0; s < syllables; ++s) {
          const std::string next = kSyllables[syllable(random)];
          if (s == 0) first = next;
          pinyin += (s == 0 ? "" : " ") + next;
        }
        const std::string abbreviation = LexiconSchema::pinyinAbbreviation(pinyin);
        const auto word = randomHan(random, syllables);
        // A row that breaks a uniqueness constraint is skipped instead of stopping the fill, so
        // the table may hold fewer rows than `words`. The braces evaluate the random draws from
        // left to right, which keeps their order fixed.
        db.execute(
            "INSERT OR IGNORE INTO chinese_table (word, word_trad, pinyin, pinyin_abbr, frequency, stroke, updated_at, "
            "is_deleted) VALUES (?, ?, ?, ?, ?, '', ?, ?)",
            {word, word, pinyin, abbreviation, frequency(random), percent(random) == 0 ? now - 3600 : 0,
             percent(random) == 0 ? 1 : 0});
        // About 82 in 100 words qualify, so the list is full after roughly 5,000 words. Both
        // benchmarked sizes start from the same seed and therefore run the same queries; only the
        // table around them grows.
        if (syllables >= 2 && queries.size() < 4096) {
          queries.push_back({pinyin, first, abbreviation, typedForm(abbreviation)});
        }
      }
      return true;
    });
    // Runs after the fill so that the statistics describe the real rows, and before the repository
    // opens, since SQLite reads them when a connection loads the schema.
    db.execute("ANALYZE");

    repository = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [path = fixture.path()](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
        .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
        .preferredLanguages = nullptr,
        .clock = nullptr,
        .connectInBackground = false,
        .mainQueue = nullptr,
    });
    repository->openDatabase(false);
  }

  // Declared before the repository so that it is destroyed after it: the database's folder
  // outlives the repository using it.
  test::TempDir dir;
  // Must not be empty, as runLookup takes an index modulo its size.
  std::vector<Query> queries;
  std::unique_ptr<PinyinRepository> repository;
};

// The map entry starts as a null pointer and is filled on first use. The benchmarks and their
// repeated calibration runs then share one lexicon per size, kept until the process ends.
Lexicon& lexiconOf(int words) {
  static std::map<int, std::unique_ptr<Lexicon>> lexicons;
  auto& lexicon = lexicons[words];
  if (!lexicon) lexicon = std::make_unique<Lexicon>(words);
  return *lexicon;
}

// `lookup` returns the number of rows it found. The lexicon is fetched before the timed loop, so
// building it does not count towards the time per call.
template <typename Lookup>
void runLookup(benchmark::State& state, Lookup lookup) {
  auto& lexicon = lexiconOf(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    // Walks the queries in order and wraps around: with 4096 of them, the 4097th call uses the
    // first again.
    const auto& query = lexicon.queries[next++ % lexicon.queries.size()];
    const auto found = lookup(*lexicon.repository, query);
    rows += found;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
  // kAvgIterations divides the sum by the iterations: 12,000 rows over 1,000 calls are reported as
  // 12.
  state.counters["rows_per_call"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

void BM_LookupExact(benchmark::State& state) {
  runLookup(state, [](PinyinRepository& r, const Query& q) { return r.lookupExact(q.pinyin).size(); });
}

// Fetching the translations is part of the measured time, but only the candidates count as rows.
void BM_LookupExactWithTranslation(benchmark::State& state) {
  runLookup(state, [](PinyinRepository& r, const Query& q) {
    return r.lookupExactWithTranslation(q.pinyin).candidates.size();
  });
}

void BM_LookupPrefix(benchmark::State& state) {
  runLookup(state, [](PinyinRepository& r, const Query& q) {
    return r.lookupPrefix(q.firstSyllable, q.abbreviation).size();
  });
}

// Uses the shortened form, so the query differs from the stored abbreviation wherever that holds
// "zh", "ch" or "sh".
void BM_LookupAbbreviations(benchmark::State& state) {
  runLookup(state, [](PinyinRepository& r, const Query& q) {
    return r.lookupAbbreviations(q.typedAbbreviation).size();
  });
}

// Each Arg is a run of its own and reaches runLookup as state.range(0), the number of words to
// generate.
BENCHMARK(BM_LookupExact)->Arg(100000)->Arg(300000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupExactWithTranslation)->Arg(100000)->Arg(300000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupPrefix)->Arg(100000)->Arg(300000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupAbbreviations)->Arg(100000)->Arg(300000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mivela
