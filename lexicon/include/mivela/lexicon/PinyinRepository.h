#pragma once
// The single access path to the lexicon tables of "keyboard.db" for the rest
// of the system: opening and checking the database, the Chinese lookups, the
// user-unigram boost and the mapping of rows to candidates. Callable from any
// thread at once (the candidate engine's query queue, the behaviour recorder,
// the bootstrap, the main thread); every statement runs on the queue of its
// DatabaseManager. `shared()` is the programs' process-wide instance; tests
// build their own from PinyinRepositoryOptions.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/lexicon/ChineseOutputMode.h"
#include "mivela/lexicon/DatabaseManager.h"
#include "mivela/platform/Clock.h"

namespace mivela {

class MainQueue;

// Where "keyboard.db" lives. `copied` is true when resolving it put a fresh
// seed copy in place.
struct ResolvedDatabasePath {
  std::optional<std::string> path;
  bool copied = false;
};

struct PinyinRepositoryOptions {
  // Resolves the database path; `forceCopy` replaces the file with the seed.
  // Null, or no path: the repository has no database and every lookup is empty.
  std::function<ResolvedDatabasePath(bool forceCopy)> databasePath = nullptr;
  // The stored "chineseOutputMode" setting read as an integer; nothing when no
  // value is stored. Null: nothing stored.
  std::function<std::optional<std::int64_t>()> storedChineseOutputMode = nullptr;
  // The user's preferred languages, most preferred first ("zh-Hant-TW").
  std::function<std::vector<std::string>()> preferredLanguages = nullptr;
  std::shared_ptr<Clock> clock = nullptr;  // null: the system clock
  // Opens the connection on a background thread at construction and then
  // sets isReady, as the programs do.
  bool connectInBackground = true;
  // Where that background result is delivered; null: set directly.
  MainQueue* mainQueue = nullptr;
};

using TranslationLists = std::vector<std::vector<std::string>>;

// Candidates with one translation list per candidate, in candidate order.
struct TranslatedCandidates {
  std::vector<Candidate> candidates;
  TranslationLists translations;
};

class PinyinRepository {
 public:
  // Length of the recency window of the recent-first order.
  static constexpr std::int64_t kFiveDaysInSeconds = 432000;
  // The boost of a unigram count halves every 60 days.
  static constexpr double kUnigramHalfLifeSeconds = 5'184'000.0;
  static constexpr double kUnigramBoostScale = 300000.0;

  explicit PinyinRepository(PinyinRepositoryOptions options = {});
  ~PinyinRepository();
  PinyinRepository(const PinyinRepository&) = delete;
  PinyinRepository& operator=(const PinyinRepository&) = delete;

  // The programs' instance on the App Group database and shared settings,
  // created on first use and never destroyed.
  static PinyinRepository& shared();

  // The connection every operation uses; replaced when openDatabase finds a
  // new path. Never null.
  std::shared_ptr<DatabaseManager> database() const;

  // True once a connection has been opened; the bootstrap clears it while it
  // migrates the file.
  bool isReady() const { return isReady_->load(std::memory_order_acquire); }
  void setReady(bool ready) { isReady_->store(ready, std::memory_order_release); }

  // (Re)opens the database at the resolved path and stores the result in
  // isReady. No path: false, isReady unchanged.
  bool openDatabase(bool forceCopy);
  // True when chinese_table answers a probe with at least one row.
  bool isHealthy();

  // The output mode of the settings, read afresh on every call.
  ChineseOutputMode chineseOutputMode() const;
  // Unix seconds, refreshed from the clock at most once a minute.
  std::int64_t currentTimestamp();

  // The user-unigram boost of a displayed text: count x 2^(-age / 60 days) x
  // 300000, truncated and clamped to 64 bits; 0 without a row. Loads the
  // table on first use; a failed load is retried on the next call.
  std::int64_t userUnigramBoost(const std::string& text);
  // Writes one cache entry when the cache is loaded; otherwise does nothing.
  void updateCachedUnigram(const std::string& text, double count, std::int64_t timestamp);

  // Row mappers. Rows read "id", "text", "pinyin", "frequency", "updated_at",
  // "translations" and "translation", each only when of the expected kind.
  // Chinese rows (skipping rows without "text"); frequency carries the boost.
  std::vector<Candidate> candidates(const std::vector<DatabaseRow>& rows);
  // Chinese rows with "translations" split at "||" (skipping rows without
  // "id"). The lists are absent unless asked for.
  std::pair<std::vector<Candidate>, std::optional<TranslationLists>> candidatesWithTranslations(
      const std::vector<DatabaseRow>& rows, bool withTranslations);
  // English rows joined to a Chinese "translation": one candidate per word,
  // each with its distinct translations, in recent-first order.
  TranslatedCandidates mergedEnglishCandidates(const std::vector<DatabaseRow>& rows);

  // Chinese lookups. Pinyin is lower-case syllables joined by one blank; an
  // abbreviation keeps "zh", "ch", "sh" as two letters. Deleted rows never
  // appear. Empty results when a statement fails.
  std::vector<Candidate> lookupExact(const std::string& pinyin);
  std::vector<Candidate> lookupAbbreviations(const std::string& abbreviation);
  // Words that begin with `syllables` and have at least one more syllable.
  std::vector<Candidate> lookupPrefix(const std::string& syllables, const std::string& abbreviation);
  // Words that end with `syllables` and have at least one syllable before.
  std::vector<Candidate> lookupSuffix(const std::string& syllables, const std::string& abbreviation);
  TranslatedCandidates lookupExactWithTranslation(const std::string& pinyin);
  TranslatedCandidates lookupAbbreviationsWithTranslation(const std::string& abbreviation);
  TranslatedCandidates lookupPrefixWithTranslation(const std::string& syllables, const std::string& abbreviation);
  TranslatedCandidates lookupSuffixWithTranslation(const std::string& syllables, const std::string& abbreviation);
  // At most one word above frequency 10000 that begins with `syllables`.
  TranslatedCandidates lookupHighFrequencyPrefix(const std::string& syllables);
  // The most recent, then most frequent words of a key, at most `limit`.
  std::vector<Candidate> topWordsByPinyin(const std::string& pinyin, std::int64_t limit);
  std::vector<Candidate> topWordsByAbbr(const std::string& abbreviation, std::int64_t limit);
  // As above, restricted to pinyin matching a GLOB pattern that the caller
  // built (escape literal parts with SqlPattern::escapeGlob).
  std::vector<Candidate> topWordsByAbbr(const std::string& abbreviation, const std::string& glob,
                                        std::int64_t limit);
  // English words mapped to words read `pinyin`, isEnglish, recent first.
  TranslatedCandidates englishWordsForPinyin(const std::string& pinyin);

  // The abbreviation as typed plus, for each lone "z", "c" or "s", its "zh",
  // "ch", "sh" reading; the abbreviation alone when that exceeds 8 variants.
  static std::vector<std::string> expandAbbreviationVariants(std::string_view abbreviation);

 private:
  struct UnigramEntry {
    double count = 0;
    std::int64_t updatedAt = 0;
  };
  using UnigramMap = std::unordered_map<std::string, UnigramEntry>;

  std::optional<UnigramMap> loadUserUnigrams();
  TranslatedCandidates translatedLookup(const std::string& sql, const DatabaseParameters& parameters);

  const PinyinRepositoryOptions options_;
  const std::shared_ptr<Clock> clock_;

  // Guarded by databaseMutex_.
  mutable std::mutex databaseMutex_;
  std::shared_ptr<DatabaseManager> database_;

  // Shared with the background connection, which may report after it.
  std::shared_ptr<std::atomic<bool>> isReady_;

  // Guarded by userUnigramLock_.
  std::mutex userUnigramLock_;
  std::optional<UnigramMap> userUnigram_;

  // The cached clock; racing refreshes store the same second.
  std::atomic<std::int64_t> lastNowTimestamp_{0};
  std::atomic<std::int64_t> lastNowUpdateMilliseconds_{INT64_MIN};

  std::thread connector_;
};

}  // namespace mivela
