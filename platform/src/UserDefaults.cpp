/*
 * Keeps preferences as encoded PropertyValue blobs in a one-table SQLite file, or in memory.
 * openAt sets up the connection and its prepared statements before a UserDefaults object exists,
 * so the other methods can rely on them. Reads go through objectForKey, which fetches the bytes
 * under mutex_ and decodes them; the typed getters then convert or reject the value. set and
 * removeObject each change one row, while update wraps read, callback and write in a transaction.
 * Failures are logged and come back as null, nullopt, false or a zero value.
 */
#include "mivela/platform/UserDefaults.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "PropertyValueCodec.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/StandardPaths.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

const Logger& logger() {
  static const Logger log("UserDefaults");
  return log;
}

// How long a statement waits for a lock held by another connection before it fails as busy.
constexpr int kBusyTimeoutMilliseconds = 5000;

// Returns a view into the caller's text, valid only as long as that text is.
std::string_view trimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Folds ASCII letters only. The four-iterator form of std::equal gives false for different
// lengths, so "yess" does not match "yes".
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
  return std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

// Drops the fraction toward zero, so -2.7 becomes -2. Casting NaN or an out-of-range value to an
// integer is undefined, so those are handled before the cast.
std::int64_t integerFromReal(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or beyond it clamps.
  constexpr double limit = 9223372036854775808.0;
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  // -2^63 itself fits in the integer, so only values below it clamp, unlike at the upper end.
  if (value < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// The number a numeric string holds: an integer when it is one, else a real.
std::optional<PropertyValue> numberInString(std::string_view text) {
  text = trimBlanks(text);
  // from_chars does not accept a leading '+', so it is removed. "+-5" keeps its plus and is
  // rejected; otherwise it would read as -5.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  std::int64_t integer = 0;
  // The whole text has to be used up: "12abc" stops at 'a' and is no integer. "12.5" and integers
  // too big for 64 bits fail here and are tried as reals.
  if (auto [next, error] = std::from_chars(begin, end, integer); error == std::errc() && next == end) {
    return PropertyValue(integer);
  }
  // from_chars also reads "inf" and "nan"; only plain decimal digits count.
  if (std::none_of(begin, end, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  double real = 0;
  // A digit can also stand inside a NaN spelling such as "nan(1)", which gets past the digit
  // check, hence isfinite. "1e400" fails as out of range.
  if (auto [next, error] = std::from_chars(begin, end, real); error == std::errc() && next == end &&
                                                             std::isfinite(real)) {
    return PropertyValue(real);
  }
  return std::nullopt;
}

std::string realText(double value) {
  char buffer[64];
  // Writes the shortest text that reads back as the same double, so 0.1 gives "0.1" and 3.0 gives
  // "3". There is no terminating zero; result.ptr marks the end.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

// Owns the database handle and the statements prepared on it. It takes no lock itself: the
// statements are shared and hold state between calls, so UserDefaults calls in with mutex_ held
// once the store is open.
struct UserDefaults::Connection {
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* upsert = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_stmt* selectAll = nullptr;

  // Statements are finalized before the handle closes. Both calls accept null, so a connection
  // that failed halfway through openAt is cleaned up the same way.
  ~Connection() {
    for (auto* statement : {select, upsert, remove, selectAll}) sqlite3_finalize(statement);
    sqlite3_close_v2(db);
  }

  // SQLite leaves the handle null only when it cannot allocate one; after other open errors the
  // handle exists and carries the message.
  std::string lastError() const { return db ? sqlite3_errmsg(db) : "out of memory"; }

  bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  bool prepare(const char* sql, sqlite3_stmt** statement) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) == SQLITE_OK;
  }

  // The stored bytes under `key`: nothing when absent; false when the read failed.
  bool read(std::string_view key, std::optional<std::string>& bytes) {
    bytes.reset();
    sqlite3_reset(select);
    sqlite3_bind_text(select, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int status = sqlite3_step(select);
    if (status == SQLITE_ROW) {
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(select, 0));
      // SQLite returns null for an empty blob, and a std::string must not be built from null. The
      // copy has to happen before the reset below, which ends the life of the column pointer.
      bytes = std::string(blob ? blob : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
    }
    // Resetting at once ends the read; a statement left on its row would hold its snapshot open
    // and get in the way of checkpoints.
    sqlite3_reset(select);
    sqlite3_clear_bindings(select);
    // No row is a successful read as well; the caller tells the cases apart by whether `bytes` is
    // set.
    return status == SQLITE_ROW || status == SQLITE_DONE;
  }

  bool write(std::string_view key, const std::string& bytes) {
    sqlite3_reset(upsert);
    sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    // data() of an empty std::string is not null, so empty bytes are stored as an empty blob, not
    // as NULL, which the column forbids.
    sqlite3_bind_blob(upsert, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    const int status = sqlite3_step(upsert);
    sqlite3_reset(upsert);
    sqlite3_clear_bindings(upsert);
    return status == SQLITE_DONE;
  }

  bool erase(std::string_view key) {
    sqlite3_reset(remove);
    sqlite3_bind_text(remove, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int status = sqlite3_step(remove);
    sqlite3_reset(remove);
    sqlite3_clear_bindings(remove);
    // Deleting a key that is not there also ends in SQLITE_DONE, so it counts as success.
    return status == SQLITE_DONE;
  }
};

UserDefaults::UserDefaults(fs::path file, std::unique_ptr<Connection> connection)
    : file_(std::move(file)), connection_(std::move(connection)) {}

// Defined here because destroying the unique_ptr needs the complete Connection type.
UserDefaults::~UserDefaults() = default;

// Returns null when a step fails, after logging which one. The order counts: the busy timeout is
// set before the first statement that may need a lock, and the table must exist before statements
// naming it can be prepared.
std::shared_ptr<UserDefaults> UserDefaults::openAt(const fs::path& file, bool inMemory) {
  auto connection = std::make_unique<Connection>();
  if (!inMemory) {
    std::error_code error;
    // The error is not looked at here; if the directory is missing, opening the file fails below
    // and gets logged.
    fs::create_directories(file.parent_path(), error);
  }
  const std::string name = inMemory ? std::string(":memory:") : file.string();
  // NOMUTEX turns off SQLite's own locking of the connection, so mutex_ has to keep two threads
  // from using it at once.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  // Reads the message while the connection is still alive; returning from openAt then destroys it.
  const auto fail = [&](std::string_view step) -> std::shared_ptr<UserDefaults> {
    logger().error(std::string("cannot ") + std::string(step) + " defaults store " + name + ": " +
                   connection->lastError());
    return nullptr;
  };
  if (sqlite3_open_v2(name.c_str(), &connection->db, flags, nullptr) != SQLITE_OK) return fail("open");
  sqlite3_busy_timeout(connection->db, kBusyTimeoutMilliseconds);
  // WAL lets one process read while the other writes; NORMAL sync keeps each
  // commit atomic and durable across a crash of either program.
  if (!inMemory && !connection->exec("PRAGMA journal_mode=WAL")) return fail("prepare the log of");
  if (!connection->exec("PRAGMA synchronous=NORMAL")) return fail("configure");
  // Removed values (a key moved into the credential store) must not linger
  // in free pages of the file.
  if (!connection->exec("PRAGMA secure_delete=ON")) return fail("configure");
  // The primary key on `key` is what the upsert's ON CONFLICT clause relies on.
  if (!connection->exec("CREATE TABLE IF NOT EXISTS defaults (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)"))
    return fail("create the table of");
  if (!connection->prepare("SELECT value FROM defaults WHERE key = ?1", &connection->select) ||
      !connection->prepare("INSERT INTO defaults (key, value) VALUES (?1, ?2) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                           &connection->upsert) ||
      !connection->prepare("DELETE FROM defaults WHERE key = ?1", &connection->remove) ||
      !connection->prepare("SELECT key, value FROM defaults", &connection->selectAll)) {
    return fail("read");
  }
  // An empty path marks an in-memory store; synchronize and scrubRemovedValues test for it.
  return std::shared_ptr<UserDefaults>(new UserDefaults(inMemory ? fs::path() : file, std::move(connection)));
}

std::shared_ptr<UserDefaults> UserDefaults::open(const fs::path& file) { return openAt(file, false); }

// Each call gives a new, empty store, since ":memory:" is private to its connection.
std::shared_ptr<UserDefaults> UserDefaults::inMemory() { return openAt({}, true); }

// Opens a new connection on each call, unlike standard(). Null when there is no group container
// for the name or the store cannot be opened.
std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view suiteName) {
  const auto container = StandardPaths::groupContainer(suiteName);
  if (!container) return nullptr;
  return open(*container / "Library" / "Preferences" / (std::string(suiteName) + ".sqlite"));
}

// Hands out one shared store per process. The lock makes other first callers wait until the
// opening attempt is over.
std::shared_ptr<UserDefaults> UserDefaults::standard() {
  static std::mutex mutex;
  static std::shared_ptr<UserDefaults> store;
  static bool tried = false;
  std::lock_guard lock(mutex);
  if (!tried) {
    // Set before opening, so a failed attempt is not repeated and later calls keep getting null.
    tried = true;
    std::string identifier = Bundle::main().bundleIdentifier();
    // The identifier becomes a file name, so one that isPlainName rejects is replaced by a fixed
    // name.
    if (!StandardPaths::isPlainName(identifier)) identifier = "mivela";
    store = open(StandardPaths::applicationSupport() / "mivela" / "Preferences" / (identifier + ".sqlite"));
  }
  return store;
}

// An absent key, a failed read and undecodable bytes all give nullopt; only the last two are
// logged.
std::optional<PropertyValue> UserDefaults::objectForKey(std::string_view key) const {
  std::optional<std::string> bytes;
  {
    std::lock_guard lock(mutex_);
    if (!connection_->read(key, bytes)) {
      // The error text belongs to the connection, so it is fetched while the lock still keeps
      // other threads from replacing it.
      logger().error("cannot read \"" + std::string(key) + "\": " + connection_->lastError());
      return std::nullopt;
    }
  }
  if (!bytes) return std::nullopt;
  // Decoding works on the copied bytes, so the lock is already released.
  auto value = decodePropertyValue(*bytes);
  if (!value) logger().error("unreadable value under \"" + std::string(key) + "\" in " + file_.string());
  return value;
}

// Numbers count as true when not zero. Text is tried as a word first and then as a number: " YES "
// and "0.5" give true, "0" and "abc" give false. Other types and absent keys give false.
bool UserDefaults::boolForKey(std::string_view key) const {
  const auto value = objectForKey(key);
  if (!value) return false;
  if (const auto* flag = value->asBool()) return *flag;
  if (const auto* integer = value->asInteger()) return *integer != 0;
  if (const auto* real = value->asReal()) return *real != 0;
  if (const auto* text = value->asString()) {
    const auto word = trimBlanks(*text);
    if (equalsIgnoringCase(word, "yes") || equalsIgnoringCase(word, "true")) return true;
    if (equalsIgnoringCase(word, "no") || equalsIgnoringCase(word, "false")) return false;
    if (const auto number = numberInString(word)) {
      // numberInString yields either an integer or a real, so asReal cannot be null when asInteger
      // is.
      return number->asInteger() ? *number->asInteger() != 0 : *number->asReal() != 0;
    }
  }
  return false;
}

// Zero stands for absent and unconvertible values too; use objectForKey to tell them apart. Text
// "12.9" becomes the real 12.9 and then 12, and "1e30" clamps to the largest integer.
std::int64_t UserDefaults::integerForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value) return 0;
  if (const auto* text = value->asString()) {
    auto number = numberInString(*text);
    if (!number) return 0;
    // The parsed number takes the place of the text, so it goes through the same conversions as a
    // stored number.
    value = std::move(number);
  }
  if (const auto* flag = value->asBool()) return *flag ? 1 : 0;
  if (const auto* integer = value->asInteger()) return *integer;
  if (const auto* real = value->asReal()) return integerFromReal(*real);
  return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value) return 0;
  if (const auto* text = value->asString()) {
    auto number = numberInString(*text);
    if (!number) return 0;
    value = std::move(number);
  }
  if (const auto* flag = value->asBool()) return *flag ? 1 : 0;
  // Integers beyond 2^53 in size may be rounded, as a double cannot hold each of them exactly.
  if (const auto* integer = value->asInteger()) return static_cast<double>(*integer);
  if (const auto* real = value->asReal()) return *real;
  return 0;
}

// Scalars are turned into text, booleans as "1" or "0"; arrays, dictionaries, data and dates give
// nullopt.
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  const auto value = objectForKey(key);
  if (!value) return std::nullopt;
  if (const auto* text = value->asString()) return *text;
  if (const auto* flag = value->asBool()) return std::string(*flag ? "1" : "0");
  if (const auto* integer = value->asInteger()) return std::to_string(*integer);
  if (const auto* real = value->asReal()) return realText(*real);
  return std::nullopt;
}

// Does not convert: a value of another type gives nullopt, just like an absent key. The
// dictionary, data and date getters follow the same rule.
std::optional<PropertyValue::Array> UserDefaults::arrayForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value || !value->asArray()) return std::nullopt;
  return *value->asArray();
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) const {
  const auto array = arrayForKey(key);
  if (!array) return std::nullopt;
  std::vector<std::string> strings;
  strings.reserve(array->size());
  for (const auto& element : *array) {
    // All or nothing: a single element that is not a string rejects the whole array. An empty
    // array still gives an empty list, not nullopt.
    if (!element.asString()) return std::nullopt;
    strings.push_back(*element.asString());
  }
  return strings;
}

std::optional<PropertyValue::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value || !value->asDictionary()) return std::nullopt;
  return *value->asDictionary();
}

std::optional<PropertyValue::Data> UserDefaults::dataForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value || !value->asData()) return std::nullopt;
  return *value->asData();
}

std::optional<PropertyValue::Date> UserDefaults::dateForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value || !value->asDate()) return std::nullopt;
  return *value->asDate();
}

// Holds the lock for the whole walk, since the statement's position is shared. Undecodable entries
// are logged and left out, and an error midway returns what was collected so far.
PropertyValue::Dictionary UserDefaults::dictionaryRepresentation() const {
  PropertyValue::Dictionary all;
  std::lock_guard lock(mutex_);
  auto* statement = connection_->selectAll;
  sqlite3_reset(statement);
  int status;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    std::string key(keyText ? keyText : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, 1));
    // Points into SQLite's row memory, which is valid only until the next step, so decoding
    // happens inside the loop.
    const std::string_view bytes(blob ? blob : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
    if (auto value = decodePropertyValue(bytes)) {
      // The key is moved only in this branch; the other one still needs it for its message.
      all.insert_or_assign(std::move(key), std::move(*value));
    } else {
      logger().error("unreadable value under \"" + key + "\" in " + file_.string());
    }
  }
  if (status != SQLITE_DONE) logger().error("cannot list the defaults: " + connection_->lastError());
  sqlite3_reset(statement);
  return all;
}

// Encodes before taking the lock, so a value that cannot be encoded leaves the old one in place.
// The single upsert commits by itself.
bool UserDefaults::set(std::string_view key, const PropertyValue& value) {
  const auto bytes = encodePropertyValue(value);
  if (!bytes) {
    logger().error("value for \"" + std::string(key) + "\" nests too deeply; not stored");
    return false;
  }
  std::lock_guard lock(mutex_);
  if (!connection_->write(key, *bytes)) {
    logger().error("cannot store \"" + std::string(key) + "\": " + connection_->lastError());
    return false;
  }
  return true;
}

// True also when the key was not there. Old bytes can remain in the write-ahead log until
// scrubRemovedValues clears it.
bool UserDefaults::removeObject(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!connection_->erase(key)) {
    logger().error("cannot remove \"" + std::string(key) + "\": " + connection_->lastError());
    return false;
  }
  return true;
}

// Reads, changes and writes one key as a unit: two processes that each add 1 to a stored 5 end at
// 7. `change` gets nullopt for an absent or undecodable value and returns nullopt to remove the
// key. It runs with mutex_ and the database write lock held, so it should be quick.
bool UserDefaults::update(std::string_view key,
                          const std::function<std::optional<PropertyValue>(std::optional<PropertyValue>)>& change) {
  std::lock_guard lock(mutex_);
  // IMMEDIATE takes the write lock before reading, so no other writer can
  // slip in between this read and the write below.
  if (!connection_->exec("BEGIN IMMEDIATE")) {
    logger().error("cannot update \"" + std::string(key) + "\": " + connection_->lastError());
    return false;
  }
  const auto rollback = [&] {
    // Logged before ROLLBACK, which would replace the message of the step that failed.
    logger().error("cannot update \"" + std::string(key) + "\": " + connection_->lastError());
    connection_->exec("ROLLBACK");
    return false;
  };
  std::optional<std::string> bytes;
  if (!connection_->read(key, bytes)) return rollback();
  std::optional<PropertyValue> current;
  if (bytes) current = decodePropertyValue(*bytes);
  const auto next = change(std::move(current));
  if (next) {
    const auto encoded = encodePropertyValue(*next);
    if (!encoded || !connection_->write(key, *encoded)) return rollback();
  } else if (!connection_->erase(key)) {
    return rollback();
  }
  // The new value counts only once COMMIT succeeds; if it fails, the rollback also ends the
  // transaction, so the next BEGIN can work.
  if (!connection_->exec("COMMIT")) return rollback();
  return true;
}

// Writes are already committed when set returns, so nothing waits to be flushed here. A small
// lookup checks that the store answers, and then the log is folded into the main file as far as
// possible.
bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  sqlite3_reset(connection_->select);
  sqlite3_bind_text(connection_->select, 1, "", 0, SQLITE_STATIC);
  const int status = sqlite3_step(connection_->select);
  sqlite3_reset(connection_->select);
  sqlite3_clear_bindings(connection_->select);
  // Row or no row makes no difference; either shows that the database answers.
  if (status != SQLITE_ROW && status != SQLITE_DONE) {
    logger().error("defaults store does not answer: " + connection_->lastError());
    return false;
  }
  // PASSIVE does not wait for readers or writers and may copy only part of the log. Its result is
  // not examined, so it does not affect the return value.
  if (!file_.empty()) sqlite3_wal_checkpoint_v2(connection_->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return true;
}

// secure_delete overwrites removed content in the database pages, but older copies of those pages
// can still sit in the write-ahead log. A store in memory has no log file, so there is nothing to
// do.
bool UserDefaults::scrubRemovedValues() {
  std::lock_guard lock(mutex_);
  if (file_.empty()) return true;
  int logFrames = -1;
  int folded = -1;
  // TRUNCATE copies the log into the database and cuts the log file to zero length. It has to wait
  // for other connections, up to the busy timeout; if one still blocks it, the result is false and
  // the call can be repeated.
  const int status =
      sqlite3_wal_checkpoint_v2(connection_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &folded);
  if (status != SQLITE_OK) {
    logger().error("cannot clear the log of the defaults store: " + connection_->lastError());
    return false;
  }
  return true;
}

}  // namespace mivela
