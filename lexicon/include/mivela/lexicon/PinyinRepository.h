#pragma once
// The single access path to the lexicon tables of "keyboard.db" for the rest
// of the system: opening and checking the database, the Chinese, English and
// shape-code lookups, associations and predictions, learning records and word
// history, every write, the user-unigram boost and the mapping of rows to
// candidates. Callable from any
// thread at once (the candidate engine's query queue, the behaviour recorder,
// the bootstrap, the main thread); every statement runs on the queue of its
// DatabaseManager. Each program's root makes one over the App Group
// database (ProcessLexicon.h); tests build their own from
// PinyinRepositoryOptions.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/CommonPhrase.h"
#include "mivela/core/HistoryWord.h"
#include "mivela/core/LearningRecord.h"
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
  // The calendar day of a moment as "yyyy-MM-dd" in the user's time zone,
  // stamped into learning rows. Null: the process's local time zone.
  std::function<std::string(Clock::WallTime)> formatDay = nullptr;
  // Whether cloud sync is on, read at every deletion. Null: off, and
  // deletions remove the rows at once.
  std::function<bool()> isCloudSyncEnabled = nullptr;
  // Pushes one deleted word at once ("chinese_table" or "english_table" and
  // its id) and reports whether the store saved it, on any thread. Null:
  // nothing is pushed and the next sync cycle carries the deletion.
  std::function<void(const std::string& table, std::int64_t id, std::function<void(bool)> completion)>
      pushDeletedWord = nullptr;
};

// A row marked deleted whose deletion the record store holds, with the
// updated_at it was pushed with.
struct PushedTombstone {
  std::string table = {};
  std::int64_t id = 0;
  std::int64_t updatedAt = 0;

  friend bool operator==(const PushedTombstone&, const PushedTombstone&) = default;
};

using TranslationLists = std::vector<std::vector<std::string>>;

// Candidates with one translation list per candidate, in candidate order.
struct TranslatedCandidates {
  std::vector<Candidate> candidates;
  TranslationLists translations;
};

// One fuzzy English match: an english_table row within edit distance 2.
struct ScoredCandidate {
  std::int64_t id = 0;
  std::string word = {};
  std::int64_t freq = 0;
  std::int64_t dist = 0;

  friend bool operator==(const ScoredCandidate&, const ScoredCandidate&) = default;
};

// The English candidates of typed letters. Each translation list is empty or
// holds one Chinese word.
struct EnglishLookupResult {
  std::optional<Candidate> exactMatch = {};
  std::vector<std::string> exactTranslations = {};
  std::vector<Candidate> prefixCandidates = {};
  TranslationLists prefixTranslations = {};
  std::vector<Candidate> fuzzyCandidates = {};  // at most 5
  TranslationLists fuzzyTranslations = {};
  // english_prefix_index has a row for the text (asked only with prefix
  // completion on). The index lists every prefix of a main word up to a
  // fixed length, so without a row no longer text starting with this one
  // has a row either.
  bool prefixListed = false;
};

// One entry of english_prefix_index.top_ids: "M" names an english_table id,
// "S" a sub_english_table id (other tags are kept, and mean nothing).
struct PrefixIndexEntry {
  std::string tag = {};
  std::int64_t id = 0;

  friend bool operator==(const PrefixIndexEntry&, const PrefixIndexEntry&) = default;
};

// An English word as stored, with its frequency (0 for a secondary word).
struct EnglishWordFrequency {
  std::string word = {};
  std::int64_t frequency = 0;

  friend bool operator==(const EnglishWordFrequency&, const EnglishWordFrequency&) = default;
};

// Keyed by the normalised word (lower-case, without blanks and apostrophes).
using EnglishWordFrequencies = std::unordered_map<std::string, EnglishWordFrequency>;

// The reading data of a chinese_table row, for editing a word.
struct ChineseEntry {
  std::string pinyin = {};
  std::string pinyinAbbr = {};
  std::string stroke = {};
  std::int64_t frequency = 0;

  friend bool operator==(const ChineseEntry&, const ChineseEntry&) = default;
};

// One word of a parsed lexicon file, for the bulk import. Pinyin is
// lower-case syllables joined by one blank.
struct LexiconImportWord {
  std::string word = {};
  std::string pinyin = {};
  std::int64_t frequency = 0;
};

// (words done so far, total words); called on the importing thread.
using ImportProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// A shipped word-bigram row: the model's total for the first word (passed on
// unchanged) and its packed successors (see decodeBigramPairs).
struct WordBigram {
  std::int64_t total = 0;
  DatabaseBlob pairs = {};
};

// One successor of a packed bigram list: a vocabulary id and a weight that
// stands for the frequency 2^(weight / 8).
struct BigramPair {
  std::int64_t id = 0;
  std::uint8_t weight = 0;

  friend bool operator==(const BigramPair&, const BigramPair&) = default;
};

// Typed shape-code letters cut into full four-letter codes and the last,
// possibly shorter code.
struct WubiInputSplit {
  std::vector<std::string> completeCodes = {};
  std::string lastCode = {};

  friend bool operator==(const WubiInputSplit&, const WubiInputSplit&) = default;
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

  // The connection every operation uses; replaced when openDatabase finds a
  // new path. Never null. While a hold is kept (holdLookups), a call from
  // another thread waits until it goes, unless it comes from work running
  // on a database queue.
  std::shared_ptr<DatabaseManager> database() const;

  // Makes other threads' calls of database() wait while the file is being
  // replaced, so that lookups meanwhile are answered from the fresh copy
  // instead of finding no lexicon. Returns once the lookups under way have
  // let go of the connection (at most half a second). The calling thread
  // passes freely; the hold ends when the returned object goes. One hold at
  // a time.
  [[nodiscard]] std::shared_ptr<void> holdLookups();

  // True once a connection has been opened; the bootstrap clears it while it
  // migrates the file.
  bool isReady() const { return isReady_->load(std::memory_order_acquire); }
  void setReady(bool ready) { isReady_->store(ready, std::memory_order_release); }

  // (Re)opens the database at the resolved path and stores the result in
  // isReady. No path: false, isReady unchanged.
  bool openDatabase(bool forceCopy);
  // Reads the database at `path` as an unchanging file, for typing while
  // the user's file cannot be used: lookups work, learning does not.
  // Stores the result in isReady. openDatabase opens for writing again.
  bool openReadOnly(const std::string& path);
  // Whether the connection is a read-only one of openReadOnly.
  bool isReadOnly() const { return database()->isReadOnly(); }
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
  // The top words of several keys at once, in one turn of the database
  // queue: result i holds what topWordsByPinyin (`glob` empty, `abbreviation`
  // empty), topWordsByAbbr (`pinyin` empty) or topWordsByAbbr with a glob
  // would give for query i.
  struct TopWordsQuery {
    std::string pinyin = {};
    std::string abbreviation = {};
    std::string glob = {};
  };
  std::vector<std::vector<Candidate>> topWords(const std::vector<TopWordsQuery>& queries, std::int64_t limit);
  // English words mapped to words read `pinyin`, isEnglish, recent first.
  TranslatedCandidates englishWordsForPinyin(const std::string& pinyin);

  // The abbreviation as typed plus, for each lone "z", "c" or "s", its "zh",
  // "ch", "sh" reading; the abbreviation alone when that exceeds 8 variants.
  static std::vector<std::string> expandAbbreviationVariants(std::string_view abbreviation);

  // ---- English lookup. Rows marked deleted never appear. ----

  // Exact word (lower-case, capitalised or normalised form of `text`), the
  // ranked prefix-index matches and, from three characters on, up to five
  // phonetic matches within edit distance 2; each with at most one Chinese
  // translation. `secondaryEnabled` adds the secondary word list.
  EnglishLookupResult lookupEnglishCandidates(const std::string& text, bool fuzzyEnabled, bool prefixEnabled,
                                              bool secondaryEnabled);
  // As above; without `withTranslations` the words come without their
  // Chinese translation (empty lists), read without the mapping joins.
  EnglishLookupResult lookupEnglishCandidates(const std::string& text, bool fuzzyEnabled, bool prefixEnabled,
                                              bool secondaryEnabled, bool withTranslations);
  // Words of the top3000/top10000 lists among `words` (compared with the
  // normalised column as given), the most frequent row per key.
  EnglishWordFrequencies fetchEnglishWordFrequencies(const std::vector<std::string>& words);
  // As above over every list; with `includeSecondary` the words missing there
  // are looked up in the secondary list and stored lower-cased with frequency 0.
  EnglishWordFrequencies fetchKnownEnglishWords(const std::vector<std::string>& words, bool includeSecondary);
  // The most characters of any normalised English word (deleted rows
  // included): a longer text is no word of fetchKnownEnglishWords without
  // the secondary list. One pass over the word index, kept until the next
  // write to the database (by this connection or another one).
  std::int64_t longestEnglishWordLength();
  // A mark of the lexicon's state: the connection, its count of changes and
  // the file's data version. Any write, by this connection or another one,
  // gives a different mark; nothing when the database is not open.
  struct WriteStamp {
    const DatabaseManager* database = nullptr;
    std::int64_t changes = 0;
    std::int64_t dataVersion = 0;
    friend bool operator==(const WriteStamp&, const WriteStamp&) = default;
  };
  std::optional<WriteStamp> writeStamp();
  // Whether a word of the main English table (deleted words included)
  // starts with the text, compared on word_normalized; one probe of its
  // index. An empty text is the start of every word.
  bool englishWordStartsWith(const std::string& prefix);
  // True when `a` goes before `b`: recently used (within five days of `now`)
  // first, latest use first; then higher frequency, then the longer text.
  static bool englishCandidateOrder(const Candidate& a, const Candidate& b, std::int64_t now);
  // The entries of a top_ids text ("M:12,S:7"), skipping malformed ones.
  static std::vector<PrefixIndexEntry> parsePrefixIndex(std::string_view topIds);

  // Runs `block` in one turn of the database queue and returns its result:
  // the repository calls it makes run inline, without a queue hop each, and
  // read one state of the file in one read transaction; other threads'
  // statements wait until it returns. The block must not wait for other work
  // that needs the database.
  template <typename F>
  auto inOneTurn(F&& block) -> std::invoke_result_t<F> {
    return database()->readSnapshot(std::forward<F>(block));
  }

  // ---- Learning records and word history. ----

  // Days of use ("yyyy-MM-dd", a row's last_used_date or else its
  // remind_data), newest first; with `before`, only the days before it.
  std::vector<std::string> fetchHistoryDates(const std::optional<std::string>& before, std::int64_t limit);
  std::vector<HistoryWord> fetchHistoryWords(const std::string& onDate);
  // Number of live learning rows per last_used_date.
  std::map<std::string, std::int64_t> fetchHistoryCountsByDate();
  // The word's record from its most used learning row (at most one).
  std::vector<LearningRecord> fetchLearningRecords(std::int64_t enId);
  std::optional<LearningRecord> fetchLearningRecord(const std::string& englishWord);
  // Up to 50 dictionary words matching `query` in word, meaning or part of
  // speech; a Traditional-script query is searched in Simplified script.
  std::vector<LearningRecord> searchLearningRecords(const std::string& query);

  // Ids of a word (the first row; deleted rows included).
  std::optional<std::int64_t> chineseId(const std::string& word);
  std::optional<std::int64_t> englishId(const std::string& word);
  // The most frequent mapped word of the other language.
  std::optional<std::int64_t> topEnglishId(std::int64_t chineseId);
  std::optional<std::int64_t> topChineseId(std::int64_t englishId);
  // Nothing for an id of 0 or less, without asking the database.
  std::optional<ChineseEntry> chineseEntry(std::int64_t chineseId);
  // The user's own phrases (English type "user_added"), at most 50.
  std::vector<CommonPhrase> fetchUserPhrases();

  // Row decoders of the learning statements; rows missing a required column
  // give nothing. `seen` holds the lower-cased English words already decoded.
  static std::optional<HistoryWord> historyWord(const DatabaseRow& row);
  static std::vector<HistoryWord> historyWords(const std::vector<DatabaseRow>& rows);
  static std::optional<LearningRecord> learningRecord(const DatabaseRow& row, std::unordered_set<std::string>& seen);
  static std::vector<LearningRecord> learningRecords(const std::vector<DatabaseRow>& rows);
  // An integer, or a whole decimal text ("-2"), as a number; anything else 0.
  static std::int64_t intValue(const DatabaseValue* value);

  // ---- Writes. Rows a user action touches are stamped with the clock's
  // current second; failures show only in the result. ----

  // Counts a chosen text in user_unigram (decayed count + 1) and stamps the
  // Chinese row. The result is that of the stamp.
  bool recordUnigram(std::int64_t chineseId, const std::string& text);
  // Counts (previous word, word) for each previous word, in one transaction.
  void recordBigram(const std::vector<std::string>& previousWords, const std::string& word);
  bool boostEnglishFrequency(std::int64_t englishId);
  // Counts a use of a Chinese/English pair in learning_table, completing a
  // missing side from the mappings; revives a deleted row. False when both
  // ids are absent or the write failed.
  bool upsertLearningRecord(std::optional<std::int64_t> chineseId, std::optional<std::int64_t> englishId);
  // The id of the word, inserting it (frequency 1) when new and reviving it
  // when it was deleted; 0 on failure.
  std::int64_t insertChineseWord(const std::string& word, const std::string& pinyin);
  std::int64_t insertEnglishWord(const std::string& word);
  // False when either id is below 1 or the write failed.
  bool upsertMapping(std::int64_t chineseId, std::int64_t englishId);
  // Sets one of "rank", "favorite", "remind_data", "mark" or
  // "photo_identifier" of the pair's learning row, creating the row when
  // needed; any other column name writes nothing and gives false.
  bool setLearningField(std::int64_t chineseId, std::int64_t englishId, std::string_view column,
                        const DatabaseValue& value);
  // Marks the most recently updated learning row of the word as favourite.
  bool markFavorite(std::int64_t id, bool isEnglishId);
  std::int64_t upsertChinesePhrase(const std::string& word, const std::string& pinyin,
                                   const std::string& abbreviation);
  // One above the largest type_num of the English type (1 when none).
  std::int64_t nextTypeNum(const std::string& type);
  // Adds or raises (never lowers) the words in chunks of kImportChunkSize,
  // each chunk one transaction run exclusively on the database queue; a
  // chunk with a failed write is rolled back whole. Reports progress after
  // every chunk and returns the number of words committed. A stop request
  // ends the import before its next chunk: the chunk being written is
  // committed or rolled back first, never left open.
  std::int64_t importLexiconWords(const std::vector<LexiconImportWord>& words, const ImportProgress& progress = {},
                                  std::stop_token stop = {});
  static constexpr std::size_t kImportChunkSize = 500;

  // ---- Shape codes (wubi_table). ----

  // Letters only, lower-cased, cut into four-letter codes and a last code.
  static WubiInputSplit splitWubiInput(std::string_view typed);
  // Words of a code, at most `limit`, no word twice. "z" stands for any one
  // letter; codes of three letters or fewer also complete to longer codes.
  std::vector<Candidate> lookupWubi(std::string_view code, std::int64_t limit);

  // ---- Associations, predictions and user n-grams. ----

  std::optional<WordBigram> wordBigram(const std::string& firstWord);
  std::optional<std::int64_t> bigramVocabId(const std::string& word);
  // The same reads for many keys at once, in IN lists that stay below
  // SQLite's limit on bound variables and in one turn of the database queue.
  // Keys without a row are missing from the result.
  std::unordered_map<std::string, WordBigram> wordBigrams(const std::vector<std::string>& firstWords);
  std::unordered_map<std::string, std::int64_t> bigramVocabIds(const std::vector<std::string>& words);
  // previous word -> (word -> decayed count); previous words without rows
  // are missing.
  std::unordered_map<std::string, std::unordered_map<std::string, double>> userBigrams(
      const std::vector<std::string>& previousWords);
  // Packed 5-byte records (little-endian 32-bit id, weight byte); trailing
  // bytes are ignored.
  static std::vector<BigramPair> decodeBigramPairs(const DatabaseBlob& bytes);
  // 2^(weight / 8), truncated.
  static std::int64_t bigramWeightFrequency(std::uint8_t weight);
  // English words that tend to follow `word`, strongest first.
  std::vector<Candidate> englishAssociations(const std::string& word, std::int64_t limit);
  // Words to offer after `word`: the preferred words first (frequency 0),
  // then the model's successors, `limit` in all.
  std::pair<std::vector<Candidate>, std::optional<TranslationLists>> nextWordPredictions(
      const std::string& word, std::int64_t limit, bool withTranslations,
      const std::vector<std::string>& preferredWords);
  // Words the user wrote after `previousWord`, with decayed counts.
  std::unordered_map<std::string, double> userBigrams(const std::string& previousWord);
  // The user's most counted words of two or more characters.
  std::vector<std::string> topUserUnigrams(std::int64_t limit);
  // Touches the main tables and deletes user n-grams unused for 180 days.
  void warmUpAndPurge();
  static constexpr std::int64_t kUserNgramRetentionSeconds = 15'552'000;

  // ---- Deletions. While cloud sync is on, rows are marked deleted
  // (is_deleted = 1, stamped now) for the sync to carry to the other
  // devices, and a deleted word is pushed at once; while it is off they are
  // deleted. Results are those of the last statement. ----

  bool deleteLearningRecords(std::int64_t enId);
  // The word with its translation pairs and learning rows.
  bool deleteEnglishWord(std::int64_t enId);
  // As deleteEnglishWord; false at once for an id below 1.
  bool deleteChineseWord(std::int64_t cnId);
  // The secondary English list is never synchronised: always deleted.
  bool deleteSubEnglishEntry(std::int64_t id);
  std::optional<LearningRecord> fetchSubEnglishEntry(std::int64_t id);
  // The translation pair's mapping and learning rows, the two words kept;
  // with a Chinese id below 1, the English word's learning rows without a
  // Chinese side.
  bool deletePairLinks(std::int64_t cnId, std::int64_t enId);
  // Deletes the user-added English word `text`; false when there is none.
  bool deleteUserAddedEnglishWord(const std::string& text);
  // Deletes the first Chinese word written `forWord` in either script.
  bool deleteChineseWordByText(const std::string& forWord);
  // Removes marked rows whose deletion the store holds and that still carry
  // the pushed stamp, links before words; a word still referenced by a
  // translation pair or learning row stays until those are gone.
  static void purgePushedTombstones(DatabaseManager& database, const std::vector<PushedTombstone>& tombstones);

 private:
  struct UnigramEntry {
    double count = 0;
    std::int64_t updatedAt = 0;
  };
  using UnigramMap = std::unordered_map<std::string, UnigramEntry>;

  std::optional<UnigramMap> loadUserUnigrams();
  TranslatedCandidates translatedLookup(const std::string& sql, const DatabaseParameters& parameters);
  // The clock's current Unix second (not the cached one) and its day.
  std::int64_t clockSeconds() const;
  std::string today() const;
  // count x 2^(-age / 60 days), a future time counting as age 0.
  static double decayedCount(double count, std::int64_t updatedAt, std::int64_t now);
  // The type and type_num of an English word ("" and 0 when unknown).
  std::pair<std::string, std::int64_t> englishCategory(std::optional<std::int64_t> englishId);
  // Stamps and clears the deletion mark of a row that carries one.
  bool reviveIfDeleted(std::string_view table, std::int64_t id, std::int64_t now);
  void runWubiQuery(const std::string& sql, const DatabaseParameters& parameters,
                    std::unordered_set<std::string>& seen, std::vector<Candidate>& results);
  // A word deletion by kind: its log name ("English"), its table and the
  // column by which pairs and learning rows refer to it.
  bool softDeleteWord(std::string_view name, std::string_view table, std::string_view column, std::int64_t id);
  bool hardDeleteWord(std::string_view name, std::string_view table, std::string_view column, std::int64_t id);

  const PinyinRepositoryOptions options_;
  const std::shared_ptr<Clock> clock_;

  // Guarded by databaseMutex_.
  mutable std::mutex databaseMutex_;
  std::shared_ptr<DatabaseManager> database_;
  // The thread that holds the lookups, if any; holdEnded_ tells the end.
  std::optional<std::thread::id> lookupHolder_;
  mutable std::condition_variable holdEnded_;

  // Shared with the background connection, which may report after it.
  std::shared_ptr<std::atomic<bool>> isReady_;

  // Guarded by userUnigramLock_.
  // The answer of longestEnglishWordLength with the connection, its count of
  // changes and the file's data version it was read at.
  struct LongestEnglishWord {
    WriteStamp stamp;
    std::int64_t length = 0;
  };
  std::mutex longestEnglishWordLock_;
  std::optional<LongestEnglishWord> longestEnglishWord_;
  std::mutex userUnigramLock_;
  std::optional<UnigramMap> userUnigram_;

  // The cached clock; racing refreshes store the same second.
  std::atomic<std::int64_t> lastNowTimestamp_{0};
  std::atomic<std::int64_t> lastNowUpdateMilliseconds_{INT64_MIN};

  std::thread connector_;
};

}  // namespace mivela
