/*
 * Owns the current database connection and turns rows of lexicon queries into candidates. Opening
 * functions may replace the connection, so it sits behind a mutex and lookups take their own
 * shared pointer to it; holdLookups uses the number of those pointers to tell when lookups have
 * finished. Chinese candidates get a frequency raised by the user's own word counts, read once
 * from the database and then kept in memory under a separate lock. English rows are instead merged
 * by text and sorted by recent use. Timestamps come from a cached clock reading shared by the
 * scoring and the sorting.
 */
#include "mivela/lexicon/PinyinRepository.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"

namespace mivela {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// Overflow can only happen when both operands have the same sign, so the sign of `b` tells which
// limit was passed: the maximum plus 1 stays at the maximum.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kInt64Max : kInt64Min;
  return sum;
}

// Subtracting a negative number can only overflow upward, hence the test is the reverse of the one
// for addition.
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kInt64Max : kInt64Min;
  return difference;
}

// Truncates toward zero, clamping to the 64-bit range; NaN gives 0.
std::int64_t clampedTruncation(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; every double below it converts safely.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return kInt64Max;
  // The comparison is strict because -2^63 itself fits the type, while +2^63 does not.
  if (value < -kLimit) return kInt64Min;
  return static_cast<std::int64_t>(value);
}

// Keeps empty parts between or after separators: "a||b" gives "a" and "b", and "a||" gives "a" and
// an empty string. Only an empty text gives no parts.
std::vector<std::string> splitTranslations(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("||", start);
    if (end == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

}  // namespace

// Without connectInBackground nothing is connected here, and the ready flag stays false until a
// later open sets it.
PinyinRepository::PinyinRepository(PinyinRepositoryOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : Clock::system()),
      isReady_(std::make_shared<std::atomic<bool>>(false)) {
  std::string path;
  if (options_.databasePath) path = options_.databasePath(false).path.value_or(std::string());
  database_ = std::make_shared<DatabaseManager>(std::move(path));

  if (options_.connectInBackground) {
    // The thread captures shared pointers rather than `this`, so a ready update still waiting on
    // the main queue can run after the repository is gone.
    connector_ = std::thread([database = database_, ready = isReady_, mainQueue = options_.mainQueue] {
      const bool connected = database->connect();
      if (mainQueue != nullptr) {
        mainQueue->post([ready, connected] { ready->store(connected, std::memory_order_release); });
      } else {
        ready->store(connected, std::memory_order_release);
      }
    });
  }
}

PinyinRepository::~PinyinRepository() {
  // A joinable std::thread ends the program when destroyed, so the destructor waits for the
  // connection attempt to finish.
  if (connector_.joinable()) connector_.join();
}

// Blocks while another thread holds lookups. The holding thread itself passes, since it would
// otherwise wait for its own hold to end. The caller should keep the returned pointer only as long
// as it needs it, because holdLookups counts it as a lookup under way.
std::shared_ptr<DatabaseManager> PinyinRepository::database() const {
  std::unique_lock lock(databaseMutex_);
  if (lookupHolder_ && *lookupHolder_ != std::this_thread::get_id() &&
      !SerialQueue::currentCarries(*DatabaseManager::processMarker())) {
    // Work on a database queue goes on: the holder may be waiting for that
    // queue to close the connection.
    holdEnded_.wait(lock, [this] { return !lookupHolder_; });
  }
  return database_;
}

// The hold belongs to the calling thread, so the work it protects must run there. It lasts until
// the last copy of the returned token is released. The token's deleter uses this repository, so
// the token must not outlive it.
std::shared_ptr<void> PinyinRepository::holdLookups() {
  {
    std::lock_guard lock(databaseMutex_);
    lookupHolder_ = std::this_thread::get_id();
  }
  // Lookups already under way keep the connection they took; they finish
  // first (briefly: a lookup takes milliseconds), so none of them reopens
  // the file while it is being moved.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // After 500 ms the hold goes ahead even if a lookup is still running. A connection pointer kept
  // by the caller also counts and would use up the whole wait.
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(databaseMutex_);
      // A count of one means that only the member is left. The mutex is released between checks,
      // so that other threads can get on.
      if (database_.use_count() <= 1) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A shared pointer runs its deleter even for a null pointer, which makes it usable as a plain
  // scope guard.
  return std::shared_ptr<void>(nullptr, [this](void*) {
    {
      std::lock_guard lock(databaseMutex_);
      lookupHolder_.reset();
    }
    // Notified after the mutex is released, so that woken threads can take it at once.
    holdEnded_.notify_all();
  });
}

// Resolves the path, then replaces the connection, closes it for a fresh file or keeps it, and
// connects in each of these cases. Returns false without connecting when no path can be resolved.
bool PinyinRepository::openDatabase(bool forceCopy) {
  if (!options_.databasePath) return false;
  // A forced copy replaces the file under the open connection; let go of it
  // first so nothing keeps reading the file that is being replaced.
  if (forceCopy) database()->close();
  const ResolvedDatabasePath resolved = options_.databasePath(forceCopy);
  if (!resolved.path || resolved.path->empty()) return false;

  std::shared_ptr<DatabaseManager> current;
  {
    std::lock_guard lock(databaseMutex_);
    current = database_;
  }
  // A read-only connection is replaced even when the path is the same, because its access mode was
  // fixed when it was created.
  if (*resolved.path != current->dbPath() || current->isReadOnly()) {
    current->close();
    auto replacement = std::make_shared<DatabaseManager>(*resolved.path);
    std::lock_guard lock(databaseMutex_);
    database_ = replacement;
    current = std::move(replacement);
  } else if (resolved.copied) {
    // The file at the same path is new: a connection to the old one would
    // go on reading it.
    current->close();
  }
  const bool connected = current->connect();
  setReady(connected);
  return connected;
}

// The replacement is put in place before the old connection is closed, so lookups that start from
// then on no longer take the old one.
bool PinyinRepository::openReadOnly(const std::string& path) {
  auto replacement = std::make_shared<DatabaseManager>(path, DatabaseManager::Access::readOnly);
  std::shared_ptr<DatabaseManager> previous;
  {
    std::lock_guard lock(databaseMutex_);
    previous = std::exchange(database_, replacement);
  }
  // Closed outside the mutex, so threads asking for the connection do not wait for the close.
  previous->close();
  const bool connected = replacement->connect();
  setReady(connected);
  return connected;
}

// Tries to connect if needed, then asks for one row. An empty table therefore counts as unhealthy,
// just like a missing one.
bool PinyinRepository::isHealthy() {
  auto db = database();
  if (!db->isConnected()) db->connect();
  return !db->query("SELECT id FROM chinese_table LIMIT 1").empty();
}

ChineseOutputMode PinyinRepository::chineseOutputMode() const {
  std::optional<std::int64_t> stored;
  if (options_.storedChineseOutputMode) stored = options_.storedChineseOutputMode();
  // A stored choice wins; the preferred languages are fetched only when there is none.
  if (stored) return chineseOutputModeFrom(stored, {});
  std::vector<std::string> languages;
  if (options_.preferredLanguages) languages = options_.preferredLanguages();
  return chineseOutputModeFrom(std::nullopt, languages);
}

// Returns whole seconds that may lag the clock by up to a minute. With a last refresh at 1,000,000
// ms, a call at 1,060,000 ms still gets the old value and one at 1,060,001 ms refreshes it.
std::int64_t PinyinRepository::currentTimestamp() {
  using namespace std::chrono;
  const auto now = clock_->now();
  const std::int64_t nowMilliseconds = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const std::int64_t last = lastNowUpdateMilliseconds_.load(std::memory_order_acquire);
  if (last == kInt64Min || saturatingSubtract(nowMilliseconds, last) > 60'000) {
    lastNowTimestamp_.store(duration_cast<seconds>(now.time_since_epoch()).count(), std::memory_order_release);
    // Stored after the timestamp: a thread that sees the new refresh time here also sees the
    // timestamp that goes with it.
    lastNowUpdateMilliseconds_.store(nowMilliseconds, std::memory_order_release);
  }
  return lastNowTimestamp_.load(std::memory_order_acquire);
}

// No value means the query failed, while an empty map means it found no usable rows;
// userUnigramBoost keeps only the latter. Rows lacking a field are skipped, and a repeated word
// takes its last row.
std::optional<PinyinRepository::UnigramMap> PinyinRepository::loadUserUnigrams() {
  auto rows = database()->tryQuery("SELECT word, count, updated_at FROM user_unigram");
  if (!rows) return std::nullopt;
  UnigramMap map;
  map.reserve(rows->size());
  for (const auto& row : *rows) {
    auto word = row.text("word");
    // REAL affinity stores whole counts as reals; accept an integer as well.
    auto count = row.real("count");
    if (!count) {
      if (auto whole = row.integer("count")) count = static_cast<double>(*whole);
    }
    const auto updatedAt = row.integer("updated_at");
    if (!word || !count || !updatedAt) continue;
    map[std::move(*word)] = UnigramEntry{*count, *updatedAt};
  }
  return map;
}

// The boost halves with every kUnigramHalfLifeSeconds since the word was updated: a count of 4
// that is one half-life old scores like a fresh count of 2. Words without an entry get 0.
std::int64_t PinyinRepository::userUnigramBoost(const std::string& text) {
  std::optional<UnigramEntry> entry;
  bool loaded = false;
  {
    std::lock_guard lock(userUnigramLock_);
    if (userUnigram_) {
      loaded = true;
      // The entry is copied out, so the calculation below needs no lock.
      if (auto found = userUnigram_->find(text); found != userUnigram_->end()) entry = found->second;
    }
  }
  if (!loaded) {
    // Read outside the lock; the first map stored wins. A failed read is not
    // kept, so a table that appears later (after a migration) is picked up.
    auto map = loadUserUnigrams();
    if (!map) return 0;
    std::lock_guard lock(userUnigramLock_);
    // Another thread may have stored its map during the read. Keeping that one preserves updates
    // already made to it.
    if (!userUnigram_) userUnigram_ = std::move(map);
    if (auto found = userUnigram_->find(text); found != userUnigram_->end()) entry = found->second;
  }
  if (!entry) return 0;

  // An entry can be newer than the cached time. Clamping its age to 0 keeps the boost from growing
  // above that of a fresh entry.
  const std::int64_t age = std::max<std::int64_t>(0, saturatingSubtract(currentTimestamp(), entry->updatedAt));
  const double boost =
      entry->count * std::exp2(-static_cast<double>(age) / kUnigramHalfLifeSeconds) * kUnigramBoostScale;
  return clampedTruncation(boost);
}

// Changes memory only and leaves the table alone. Before the map is loaded it does nothing, since
// a map with a single entry would pass for the full table.
void PinyinRepository::updateCachedUnigram(const std::string& text, double count, std::int64_t timestamp) {
  std::lock_guard lock(userUnigramLock_);
  if (userUnigram_) (*userUnigram_)[text] = UnigramEntry{count, timestamp};
}

// Keeps the order of the rows without sorting by the raised frequency. Rows without text are
// dropped, but a missing id is allowed.
std::vector<Candidate> PinyinRepository::candidates(const std::vector<DatabaseRow>& rows) {
  std::vector<Candidate> result;
  result.reserve(rows.size());
  for (const auto& row : rows) {
    auto text = row.text("text");
    if (!text) continue;
    // Computed before the text is moved into the candidate below.
    const std::int64_t boost = userUnigramBoost(*text);
    result.push_back(Candidate{
        .id = row.integer("id"),
        .text = std::move(*text),
        .pinyin = row.text("pinyin").value_or(std::string()),
        .frequency = saturatingAdd(row.integer("frequency").value_or(0), boost),
        .updatedAt = row.integer("updated_at").value_or(0),
        .matchedLength = 0,
        .isEnglish = false,
    });
  }
  return result;
}

// Here a row needs an id, while missing text becomes an empty string. If translations are asked
// for, the list at each position belongs to the candidate at the same position; otherwise no lists
// are returned.
std::pair<std::vector<Candidate>, std::optional<TranslationLists>> PinyinRepository::candidatesWithTranslations(
    const std::vector<DatabaseRow>& rows, bool withTranslations) {
  std::vector<Candidate> result;
  result.reserve(rows.size());
  std::unordered_map<std::int64_t, std::vector<std::string>> translationsById;
  for (const auto& row : rows) {
    const auto id = row.integer("id");
    if (!id) continue;
    std::string text = row.text("text").value_or(std::string());
    const std::int64_t boost = userUnigramBoost(text);
    result.push_back(Candidate{
        .id = id,
        .text = std::move(text),
        .pinyin = row.text("pinyin").value_or(std::string()),
        .frequency = saturatingAdd(row.integer("frequency").value_or(0), boost),
        .updatedAt = row.integer("updated_at").value_or(0),
        .matchedLength = 0,
        .isEnglish = false,
    });
    if (withTranslations) {
      // Rows that repeat an id overwrite this entry, so all candidates with that id get the
      // translations of the last such row.
      translationsById[*id] = splitTranslations(row.text("translations").value_or(std::string()));
    }
  }
  if (!withTranslations) return {std::move(result), std::nullopt};

  TranslationLists lists;
  lists.reserve(result.size());
  for (const auto& candidate : result) {
    auto found = translationsById.find(*candidate.id);
    lists.push_back(found != translationsById.end() ? found->second : std::vector<std::string>{});
  }
  return {std::move(result), std::move(lists)};
}

// Rows with the same text become one candidate that takes its id, frequency and other fields from
// the first row. Later rows add only translations not yet in its list: rows giving "x", "y" and
// "x" for one word leave "x" and "y".
TranslatedCandidates PinyinRepository::mergedEnglishCandidates(const std::vector<DatabaseRow>& rows) {
  const std::int64_t now = currentTimestamp();
  std::vector<std::pair<Candidate, std::vector<std::string>>> merged;
  std::unordered_map<std::string, std::size_t> indexByText;
  for (const auto& row : rows) {
    const auto id = row.integer("id");
    auto text = row.text("text");
    if (!id || !text) continue;
    std::string translation = row.text("translation").value_or(std::string());

    if (auto found = indexByText.find(*text); found != indexByText.end()) {
      auto& list = merged[found->second].second;
      if (!translation.empty() && std::find(list.begin(), list.end(), translation) == list.end()) {
        list.push_back(std::move(translation));
      }
      continue;
    }
    // The current size is the position the new entry is about to take. The text is copied as the
    // key here, before it is moved below.
    indexByText.emplace(*text, merged.size());
    std::vector<std::string> list;
    if (!translation.empty()) list.push_back(std::move(translation));
    merged.emplace_back(
        Candidate{
            .id = id,
            .text = std::move(*text),
            .pinyin = row.text("pinyin").value_or(std::string()),
            .frequency = row.integer("frequency").value_or(0),
            .updatedAt = row.integer("updated_at").value_or(0),
            .matchedLength = 0,
            .isEnglish = true,
        },
        std::move(list));
  }

  // An update time of 0, also used when the column is missing, does not count as recent. `now` is
  // read once, so the answer cannot change in the middle of the sort.
  const auto isRecent = [now](const Candidate& candidate) {
    return candidate.updatedAt > 0 && saturatingSubtract(now, candidate.updatedAt) < kFiveDaysInSeconds;
  };
  // Recent words come first, newest at the top, whatever their frequency: a recent word with
  // frequency 1 precedes an older one with 900. The rest go by falling frequency, and ties keep
  // the order of the rows. The positions in indexByText no longer hold after this.
  std::stable_sort(merged.begin(), merged.end(), [&](const auto& left, const auto& right) {
    const bool leftRecent = isRecent(left.first);
    const bool rightRecent = isRecent(right.first);
    if (leftRecent != rightRecent) return leftRecent;
    if (leftRecent) return left.first.updatedAt > right.first.updatedAt;
    return left.first.frequency > right.first.frequency;
  });

  TranslatedCandidates result;
  result.candidates.reserve(merged.size());
  result.translations.reserve(merged.size());
  // Splits the pairs only after sorting, so each candidate and its translations end up at the same
  // position.
  for (auto& [candidate, list] : merged) {
    result.candidates.push_back(std::move(candidate));
    result.translations.push_back(std::move(list));
  }
  return result;
}

}  // namespace mivela
