// Per-call time of the English lookup that runs on every keystroke of English
// input (exact word, prefix index, phonetic fuzzy matches with translations),
// on a generated dictionary of the given number of words laid out by the
// shipped schema.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/PhonexKey.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

// Longest prefix that gets an index row: "apple" is filed under a, ap, app and appl.
constexpr std::size_t kPrefixIndexLength = 4;
constexpr std::size_t kRankedPerPrefix = 10;

// Generates the words, their translations and the prefix index in a temporary database, then opens
// a repository on it. It also collects the typed inputs that the benchmark replays.
struct Dictionary {
  explicit Dictionary(int words) {
    test::LexiconFixture fixture(dir / "keyboard.db");
    // The fixed seed yields the same dictionary on every run with the same standard library, so
    // timings can be compared.
    std::mt19937 random(20240612);
    std::uniform_int_distribution<int> length(3, 10);
    // Common letters more often, so that phonetic keys and prefixes repeat.
    std::discrete_distribution<int> letter(
        {8, 2, 3, 4, 12, 2, 2, 6, 7, 1, 1, 4, 2, 7, 8, 2, 1, 6, 6, 9, 3, 1, 2, 1, 2, 1});
    std::uniform_int_distribution<std::int64_t> frequency(1, 100000);
    std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> byPrefix;  // prefix -> (freq, id)

    auto& db = fixture.database();
    // One transaction around all inserts spares a commit for each row.
    db.transaction([&] {
      for (int i = 0; i < words; ++i) {
        std::string word;
        const int letters = length(random);
        for (int k = 0; k < letters; ++k) word.push_back(static_cast<char>('a' + letter(random)));
        const std::int64_t weight = frequency(random);
        const auto id = db.insert(
            "INSERT INTO english_table (word, pos, meaning, ipa, example, example_cn, frequency, type, type_num, "
            "phonex, word_normalized, updated_at, is_deleted) VALUES (?, '', '', '', '', '', ?, 'top10000', 0, ?, ?, "
            "0, 0)",
            {word, weight, phonexKey(word), word});
        // Without an id there is no row to refer to, so the word gets no translation, no index
        // entry and no query.
        if (!id) continue;
        // Every third word has a translation, so the lookup meets words with and without one.
        if (i % 3 == 0) {
          const auto cn = db.insert(
              "INSERT INTO chinese_table (word, word_trad, pinyin, pinyin_abbr, frequency) VALUES (?, ?, ?, ?, 1)",
              {"词" + std::to_string(i), "詞" + std::to_string(i), "ci", "c"});
          if (cn) db.execute("INSERT INTO cn_en_mapping (cn_id, en_id) VALUES (?, ?)", {*cn, *id});
        }
        // Words have at least three letters, so each is filed under three prefixes, or four when
        // it is longer.
        for (std::size_t n = 1; n <= std::min(kPrefixIndexLength, word.size()); ++n) {
          byPrefix[word.substr(0, n)].emplace_back(weight, *id);
        }
        // Takes every seventh word until 4096 queries are held. Word 7 is typed with up to 3 + 3 =
        // 6 letters and kept correct; word 14 with up to 3 + 2 = 5 letters and its last one
        // altered.
        if (queries.size() < 4096 && i % 7 == 0) {
          // A typed prefix, every other one with its last letter mistyped.
          std::string typed = word.substr(0, std::min<std::size_t>(word.size(), 3 + i % 4));
          // Moves the letter one on in the alphabet, with z wrapping round to a.
          if (i % 2 == 0) typed.back() = static_cast<char>('a' + (typed.back() - 'a' + 1) % 26);
          queries.push_back(typed);
        }
      }
      for (auto& [prefix, ranked] : byPrefix) {
        // Pairs compare by frequency first, so the most frequent word leads; equal frequencies put
        // the higher id first.
        std::sort(ranked.begin(), ranked.end(), std::greater<>());
        std::string topIds;
        for (std::size_t k = 0; k < std::min(kRankedPerPrefix, ranked.size()); ++k) {
          // Two ids 12 and 7 are stored as "M:12,M:7".
          topIds += (k == 0 ? "M:" : ",M:") + std::to_string(ranked[k].second);
        }
        db.execute("INSERT INTO english_prefix_index (prefix, top_ids) VALUES (?, ?)", {prefix, topIds});
      }
      return true;
    });
    // Runs after the tables are filled, so the query planner's statistics describe the real rows.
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

  // Declared before the repository and so destroyed after it: the database is closed before its
  // folder goes.
  test::TempDir dir;
  // Must not be empty, as the benchmark takes its index modulo the size. Word 0 already qualifies,
  // so one inserted word is enough.
  std::vector<std::string> queries;
  std::unique_ptr<PinyinRepository> repository;
};

// The benchmark library may call a benchmark several times while it settles the iteration count;
// keeping one dictionary per size builds each only once.
Dictionary& dictionaryOf(int words) {
  static std::map<int, std::unique_ptr<Dictionary>> dictionaries;
  auto& dictionary = dictionaries[words];
  if (!dictionary) dictionary = std::make_unique<Dictionary>(words);
  return *dictionary;
}

void BM_LookupEnglishCandidates(benchmark::State& state) {
  auto& dictionary = dictionaryOf(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  std::size_t candidates = 0;
  for (auto _ : state) {
    // Walks through the queries in order and starts over at the end, so successive calls do not
    // repeat one input.
    const auto& typed = dictionary.queries[next++ % dictionary.queries.size()];
    const auto result = dictionary.repository->lookupEnglishCandidates(typed, true, true, false);
    candidates += result.prefixCandidates.size() + result.fuzzyCandidates.size() + (result.exactMatch ? 1 : 0);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
  // kAvgIterations divides the sum by the number of iterations.
  state.counters["candidates_per_call"] =
      benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_LookupEnglishCandidates)->Arg(20000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mivela
