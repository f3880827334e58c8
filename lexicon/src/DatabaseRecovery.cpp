/*
 * Checks whether a lexicon database can be used, sets a damaged file aside, rescues the user's
 * learnt rows from it into another database, and later deletes set-aside copies that hold nothing
 * more. The functions share no state beyond the files and their names: moveAside writes the name
 * pattern that asideCopies looks for, and pruneAsideCopies walks that list from newest to oldest.
 * Rows of `chinese_table` count as the user's when `updated_at` is above 0. Where an answer cannot
 * be had, the functions return an empty optional instead of guessing, and pruning then keeps the
 * copy.
 */
#include "mivela/lexicon/DatabaseRecovery.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "mivela/platform/Log.h"
#include "mivela/platform/DatabaseFiles.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

// How long SQLite keeps retrying when another connection holds a lock before it reports the file
// as busy.
constexpr int kBusyTimeoutMilliseconds = 5000;
// How often reading one table may start again past rows it could not read.
constexpr int kMaxResumes = 64;

// Owns one SQLite handle. After a failed open the handle is null and the reason is kept in
// `error_`, so callers test `get()` before using it, and `message()` works in both cases.
class Connection {
 public:
  Connection(const std::string& path, int flags) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // SQLite usually hands back a handle even when opening fails, and that handle carries the
      // message, so it is copied out before the close. A null handle means there was no memory for
      // one.
      error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMilliseconds);
  }
  // Closing a null handle does nothing, so a failed open needs no special case here.
  ~Connection() { sqlite3_close_v2(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return db_; }
  const std::string& openError() const { return error_; }
  std::string message() const { return db_ ? sqlite3_errmsg(db_) : error_; }
  // Returns false without a handle as well; the text of a failure is then available from
  // `message()`.
  bool exec(const char* sql) { return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

// Owns a prepared statement. A failed preparation, or a null database, leaves it empty, which is
// tested through the bool conversion. Declared after its Connection, it is finalised before that
// connection closes.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) {
    // The length is passed explicitly because a string_view need not end in a zero byte.
    if (db) sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Answers false both for a missing table and for a schema that cannot be read. Callers that must
// tell the two apart read the schema themselves first, as holdsUserRows does.
bool tableExists(sqlite3* db, std::string_view table) {
  Statement statement(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!statement) return false;
  sqlite3_bind_text(statement.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  return sqlite3_step(statement.get()) == SQLITE_ROW;
}


// One table's carry-over: `select` reads the damaged rows (its first column
// is the resume key, bound as ?1 as "after this"), `write` stores the other
// columns into the target. Returns how many rows were written and whether
// the table was read to its end.
struct TableCopy {
  std::string_view table;
  // Tables that cannot be resumed select NULL as their first column, so that the data still begins
  // at column 1.
  std::string_view select;
  // Rowid tables resume past unreadable rows; others stop at the first.
  bool resumable;
  // Parameter `?n` of each statement receives column n of `select`, so the two have to be changed
  // together.
  std::vector<std::string_view> writes;
};

// Reads rows from `from` and stores them in `to`, starting a new read past the trouble when a
// resumable table yields an error. The caller owns the transaction. The flag in the result is
// false as soon as one read has failed, even if a later pass reaches the end of the table.
std::pair<std::int64_t, bool> copyRows(sqlite3* from, sqlite3* to, const TableCopy& copy) {
  std::vector<std::unique_ptr<Statement>> writes;
  for (const auto sql : copy.writes) {
    writes.push_back(std::make_unique<Statement>(to, sql));
    // A target that lacks an expected column fails here, before a row has been read.
    if (!*writes.back()) {
      logLine("[DatabaseRecovery] cannot write " + std::string(copy.table) + ": " + sqlite3_errmsg(to));
      return {0, false};
    }
  }
  std::int64_t written = 0;
  bool complete = true;
  // The select asks for rowids greater than this, so the first pass begins at rowid 0.
  std::int64_t after = -1;  // rowid tables: resume after this rowid
  std::int64_t skip = 1;
  // Allows the first pass and up to `kMaxResumes` further ones.
  for (int attempt = 0; attempt <= kMaxResumes; ++attempt) {
    Statement read(from, copy.select);
    if (!read) {
      logLine("[DatabaseRecovery] cannot read " + std::string(copy.table) + ": " + sqlite3_errmsg(from));
      return {written, false};
    }
    // Only the selects of resumable tables contain `?1`.
    if (copy.resumable) sqlite3_bind_int64(read.get(), 1, after);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(read.get())) == SQLITE_ROW) {
      // Moved forward before the row is written, so a resumed pass does not deliver the same row
      // again, whatever became of its write.
      if (copy.resumable) after = sqlite3_column_int64(read.get(), 0);
      // A row could be read, so the next gap is again probed from a distance of one.
      skip = 1;
      // The writes run in order; a later one runs only when the earlier
      // changed nothing (an update, then an insert).
      for (const auto& write : writes) {
        sqlite3_stmt* statement = write->get();
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        const int columns = sqlite3_column_count(read.get());
        // Starts at 1 because column 0 is the resume key. `sqlite3_bind_value` carries the type
        // over too, so a null stays a null and can be handled by `coalesce` in the writes.
        for (int column = 1; column < columns; ++column) {
          sqlite3_bind_value(statement, column, sqlite3_column_value(read.get(), column));
        }
        // An error gives up this row only. The insert is not tried after a failed update, and the
        // next row is read as usual.
        if (sqlite3_step(statement) != SQLITE_DONE) break;
        // Zero changes after an update means the target has no such row, which sends the loop on
        // to the insert.
        if (sqlite3_changes(to) > 0) {
          ++written;
          break;
        }
      }
    }
    if (step == SQLITE_DONE) return {written, complete};
    complete = false;
    // Without a resume key a second pass would begin at the first row again and write the same
    // rows twice.
    if (!copy.resumable) break;
    // Past the unreadable rows: further each time nothing could be read.
    after += skip;
    // If reading breaks off after rowid 100, the next pass starts above 101. When that pass reads
    // nothing, the following ones start above 105, then 121. The growing step crosses a large
    // damaged area in few passes, at the price of readable rows that lie inside a jump.
    skip *= 4;
  }
  return {written, complete};
}

// A copy of a damaged file and of its log with SQLite's header string
// written over the file's first 16 bytes: where that string alone is
// damaged, the copy reads as the file was. Its files go when it does.
class HeaderRestoredCopy {
 public:
  // Clears leftovers under the same name first, then copies the file and, if present, its log. The
  // shared-memory file is not copied, because SQLite can rebuild it from the log.
  explicit HeaderRestoredCopy(const std::string& damagedPath) : path_(damagedPath + ".header-restored") {
    removeFiles();
    std::error_code error;
    fs::copy_file(damagedPath, path_, error);
    if (!error && database_files::existsAtAll(damagedPath + "-wal")) {
      fs::copy_file(damagedPath + "-wal", path_ + "-wal", error);
    }
    // The copies keep the modes of the files; the header is written here.
    if (!error) fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add, error);
    if (!error) {
      // Opening for both reading and writing does not truncate the file, so the write at offset 0
      // replaces the header string and leaves the remaining bytes alone.
      std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
      file.write(database_files::kHeaderString.data(),
                 static_cast<std::streamsize>(database_files::kHeaderString.size()));
      // Pushes the bytes out now so that a failed write shows in the stream state tested next. A
      // file that could not be opened fails the same test.
      file.flush();
      if (!file) error = std::make_error_code(std::errc::io_error);
    }
    // Any failure removes the partial copy, so `path()` may be used only while `error()` is empty.
    if (error) {
      error_ = "cannot copy " + damagedPath + " to restore its header string: " + error.message();
      removeFiles();
    }
  }
  ~HeaderRestoredCopy() { removeFiles(); }
  // A second object for the same path would delete the files while the first still needs them.
  HeaderRestoredCopy(const HeaderRestoredCopy&) = delete;
  HeaderRestoredCopy& operator=(const HeaderRestoredCopy&) = delete;

  const std::string& path() const { return path_; }
  // Why the copy could not be made; empty when it was.
  const std::string& error() const { return error_; }

 private:
  void removeFiles() {
    for (const char* suffix : database_files::kSuffixes) {
      std::error_code ignored;
      fs::remove(path_ + suffix, ignored);
    }
  }

  std::string path_;
  std::string error_;
};

}  // namespace

namespace DatabaseRecovery {

// Sorts a database into usable, damaged or unavailable. The distinction matters to a caller: a
// locked file or a full disk says nothing against the contents, so only evidence from the file
// itself is reported as damage. The checks go from cheap to costly, and `depth` decides whether
// the last one runs.
DatabaseCheck examine(const std::string& path, CheckDepth depth) {
  using Condition = DatabaseCheck::Condition;
  // Looked at before any connection opens the file: opening would cost its
  // log (see database_files::headerFault).
  if (const auto fault = database_files::headerFault(path)) {
    return DatabaseCheck{Condition::damaged, "is not a readable database (it " + *fault + ")"};
  }
  // Opened for writing, as the program opens it, so that a disk without
  // room for its shared memory shows; nothing is written.
  Connection connection(path, SQLITE_OPEN_READWRITE);
  const auto failed = [&](int code, const std::string& what) {
    // Extended result codes keep the primary code in their low byte: 267 & 0xff gives 11, which is
    // SQLITE_CORRUPT. SQLITE_BUSY, with 5, comes out as unavailable.
    const int primary = code & 0xff;
    const bool damaged = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    return DatabaseCheck{damaged ? Condition::damaged : Condition::unavailable,
                         what + " (" + connection.message() + ")"};
  };
  if (!connection.get()) {
    return DatabaseCheck{Condition::unavailable, "cannot be opened (" + connection.openError() + ")"};
  }
  // SQLite reads the file lazily, so this query is the first to need its schema, and damage that
  // opening did not notice can surface here.
  Statement tables(connection.get(),
                   "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('chinese_table', "
                   "'english_table')");
  if (!tables) return failed(sqlite3_extended_errcode(connection.get()), "is not a readable database");
  if (sqlite3_step(tables.get()) != SQLITE_ROW) {
    return failed(sqlite3_extended_errcode(connection.get()), "is not a readable database");
  }
  // A readable database without both tables is reported as damaged, since it cannot serve as a
  // lexicon.
  if (sqlite3_column_int64(tables.get(), 0) < 2) return DatabaseCheck{Condition::damaged, "lacks the lexicon's tables"};
  if (depth == CheckDepth::structure) return {};

  // The argument stops the check at the first problem, which is enough for a verdict and gives one
  // row to read.
  Statement check(connection.get(), "PRAGMA quick_check(1)");
  if (!check || sqlite3_step(check.get()) != SQLITE_ROW) {
    return failed(sqlite3_extended_errcode(connection.get()), "failed its integrity check");
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
  const std::string result = text ? text : "";
  // Problems found by the check arrive as text in an ordinary row, not as an error code, so
  // anything other than "ok" counts as damage.
  if (result != "ok") return DatabaseCheck{Condition::damaged, "failed its integrity check (" + result + ")"};
  return {};
}

// Reduces the check to a reason or nothing. Damaged and unavailable both give a reason, so a
// caller that needs to tell them apart has to use `examine`.
std::optional<std::string> diagnose(const std::string& path) {
  auto check = examine(path);
  if (check.condition == DatabaseCheck::Condition::usable) return std::nullopt;
  // A member of a local object is not moved implicitly on return, hence the explicit move.
  return std::move(check.reason);
}

// The stamp becomes part of the file name. asideCopies recognises the copy later only if the stamp
// has the length that `timestamp` produces.
std::optional<std::string> moveAside(const std::string& path, const std::string& stamp) {
  auto result = database_files::moveAside(path, ".damaged-" + stamp);
  // Logged independently of the outcome below, since a result may carry both an error and a new
  // path.
  if (!result.error.empty()) logLine("[DatabaseRecovery] " + result.error);
  if (!result.aside) return std::nullopt;
  return result.aside->string();
}

// Merges the user's rows from the damaged file into the target and reports how many were stored.
// Problems are logged and lower the counts; they are not raised as errors.
CarriedOverRows carryOverLearntRows(const std::string& damagedPath, const std::string& targetPath) {
  CarriedOverRows carried;
  // An empty file has nothing to read, and opening it would delete its log,
  // which is kept beside it for the user.
  std::error_code sizeError;
  if (fs::file_size(damagedPath, sizeError) == 0 && !sizeError) {
    logLine("[DatabaseRecovery] no rows carried over: " + damagedPath + " is empty" +
            (database_files::logHoldsPages(damagedPath) ? "; its log is kept beside it" : ""));
    return carried;
  }
  // Where the header string is what is damaged, a copy with it restored
  // reads the file with its log.
  std::optional<HeaderRestoredCopy> restored;
  // Stays on the damaged file itself when no restored copy can be made. `restored` is declared
  // ahead of the connections, so its files are deleted only after the connection reading them has
  // closed.
  std::string readPath = damagedPath;
  if (database_files::beginsWithHeaderString(damagedPath) == false) {
    restored.emplace(damagedPath);
    if (restored->error().empty()) {
      readPath = restored->path();
    } else {
      logLine("[DatabaseRecovery] " + restored->error());
    }
  }
  // Read-only: the damaged file is kept as it was found.
  Connection from(readPath, SQLITE_OPEN_READONLY);
  // Opened without the create flag, so a missing target is an error and not a new empty database.
  Connection to(targetPath, SQLITE_OPEN_READWRITE);
  if (!from.get() || !to.get()) {
    logLine("[DatabaseRecovery] no rows carried over: " + (from.get() ? to.message() : from.message()));
    return carried;
  }
  // The merges take the larger value and do not add, so carrying the same file over twice does not
  // inflate anything: counts of 5 and 3 give 5 each time. For `chinese_table` a null traditional
  // form leaves the target's in place, but the deletion mark is taken from the damaged file.
  // `daily_progress` differs: its rows replace those they collide with. NOT INDEXED makes SQLite
  // read the table itself, so a damaged secondary index does not get in the way.
  const std::vector<TableCopy> copies = {
      {"chinese_table",
       "SELECT rowid, word, word_trad, pinyin, pinyin_abbr, frequency, stroke, updated_at, is_deleted "
       "FROM chinese_table NOT INDEXED WHERE rowid > ?1 AND updated_at > 0 ORDER BY rowid",
       true,
       {"UPDATE chinese_table SET word_trad = coalesce(?2, word_trad), frequency = max(frequency, coalesce(?5, 0)), "
        "updated_at = max(updated_at, ?7), is_deleted = ?8 WHERE word = ?1 AND pinyin = ?3",
        "INSERT INTO chinese_table (word, word_trad, pinyin, pinyin_abbr, frequency, stroke, updated_at, is_deleted) "
        "VALUES (?1, ?2, ?3, ?4, coalesce(?5, 0), ?6, ?7, coalesce(?8, 0))"}},
      {"user_unigram",
       "SELECT NULL, word, count, updated_at FROM user_unigram",
       false,
       {"INSERT INTO user_unigram (word, count, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT (word) DO UPDATE SET "
        "count = max(count, excluded.count), updated_at = max(updated_at, excluded.updated_at)"}},
      {"user_bigram",
       "SELECT NULL, prev, word, count, updated_at FROM user_bigram",
       false,
       {"INSERT INTO user_bigram (prev, word, count, updated_at) VALUES (?1, ?2, ?3, ?4) ON CONFLICT (prev, word) "
        "DO UPDATE SET count = max(count, excluded.count), updated_at = max(updated_at, excluded.updated_at)"}},
      {"daily_progress",
       "SELECT rowid, date, passive_count, active_count, new_count, touched_count, seconds, goal, state "
       "FROM daily_progress NOT INDEXED WHERE rowid > ?1 ORDER BY rowid",
       true,
       {"INSERT OR REPLACE INTO daily_progress (date, passive_count, active_count, new_count, touched_count, "
        "seconds, goal, state) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"}},
  };
  // Asks for the write lock up front, not at the first row written. One transaction spans the four
  // tables.
  to.exec("BEGIN IMMEDIATE");
  for (const auto& copy : copies) {
    // A table absent from the damaged file is normal for an older one, so it is skipped and does
    // not count as partly read.
    if (!tableExists(from.get(), copy.table)) continue;
    if (!tableExists(to.get(), copy.table)) {
      logLine("[DatabaseRecovery] the fresh database has no " + std::string(copy.table) + "; its rows stay behind");
      continue;
    }
    // Rows of `chinese_table` are reported as words; those of the other three tables are added up
    // together as counts.
    const auto [rows, complete] = copyRows(from.get(), to.get(), copy);
    (copy.table == "chinese_table" ? carried.words : carried.counts) += rows;
    if (!complete) ++carried.partlyReadTables;
    logLine("[DatabaseRecovery] carried over " + std::to_string(rows) + " rows of " + std::string(copy.table) +
            (complete ? "" : " (part of the table could not be read)"));
  }
  if (!to.exec("COMMIT")) {
    logLine("[DatabaseRecovery] carrying rows over failed: " + to.message());
    to.exec("ROLLBACK");
    // Returns empty totals so that the caller does not report rows whose commit failed.
    return {};
  }
  return carried;
}

// Gives eight digits, a hyphen and six digits, 15 characters in all. With that fixed width,
// comparing stamps as text also orders them by time, which asideCopies relies on. UTC keeps the
// order intact across daylight saving changes.
std::string timestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

// Finds the set-aside copies of `path` in its own directory by name alone, without opening them,
// and returns them newest first. pruneAsideCopies depends on that order.
std::vector<std::string> asideCopies(const std::string& path) {
  const fs::path target(path);
  const std::string name = target.filename().string();
  struct Copy {
    std::string stamp;
    // Tells apart copies that share a stamp; 0 stands for a name without a number.
    long number;
    std::string path;
  };
  std::vector<Copy> copies;
  std::error_code error;
  // The error-code overloads are used, so a directory that cannot be read ends the loop with the
  // copies found so far and does not throw.
  for (fs::directory_iterator it(target.parent_path(), error), end; !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    for (const std::string_view marker : {".damaged-", ".unwritable-"}) {
      const std::string prefix = name + std::string(marker);
      if (!file.starts_with(prefix)) continue;
      // "<stamp>" or "<stamp>-<n>"; a companion ("-wal", "-shm") is not a copy.
      const std::string rest = file.substr(prefix.size());
      constexpr std::size_t kStampLength = 15;  // YYYYMMDD-HHMMSS
      // Only the length of the stamp is checked, not that it consists of digits.
      if (rest.size() < kStampLength) continue;
      // What follows the stamp decides: nothing means number 0, "-2" means number 2, and "-wal" is
      // rejected because its letters are not digits. A lone hyphen is rejected as too short.
      const std::string tail = rest.substr(kStampLength);
      long number = 0;
      if (!tail.empty()) {
        if (tail.size() < 2 || tail[0] != '-' ||
            tail.find_first_not_of("0123456789", 1) != std::string::npos) {
          continue;
        }
        number = std::stol(tail.substr(1));
      }
      copies.push_back({rest.substr(0, kStampLength), number, it->path().string()});
    }
  }
  // The numbers are compared as numbers, so within one stamp "-10" comes before "-2", and a name
  // without a number comes last.
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
  });
  std::vector<std::string> paths;
  for (auto& copy : copies) paths.push_back(std::move(copy.path));
  return paths;
}

// Answers in three ways: true, false, or nullopt when the file could not be read. Callers must not
// take nullopt for false, since an unreadable file may well hold rows.
std::optional<bool> holdsUserRows(const std::string& path) {
  Connection connection(path, SQLITE_OPEN_READONLY);
  if (!connection.get()) return std::nullopt;
  // Reads the schema once before the loop. tableExists says false for an unreadable schema too,
  // and without this query such a file would pass for one without user rows.
  Statement schema(connection.get(), "SELECT count(*) FROM sqlite_master");
  if (!schema || sqlite3_step(schema.get()) != SQLITE_ROW) return std::nullopt;
  bool any = false;
  for (const auto& [table, sql] :
       std::vector<std::pair<std::string_view, std::string_view>>{
           {"chinese_table", "SELECT EXISTS (SELECT 1 FROM chinese_table WHERE updated_at > 0)"},
           {"user_unigram", "SELECT EXISTS (SELECT 1 FROM user_unigram)"},
           {"user_bigram", "SELECT EXISTS (SELECT 1 FROM user_bigram)"}}) {
    if (!tableExists(connection.get(), table)) continue;
    Statement statement(connection.get(), sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
    // Does not stop at the first table with rows: the remaining ones are still queried, so a file
    // with an unreadable table ends as nullopt.
    any = any || sqlite3_column_int64(statement.get(), 0) != 0;
  }
  return any;
}

// Tells whether each user row of the copy has a counterpart in the target. Rows are matched by key
// only: word and pinyin, word, or previous word and word. A differing count or frequency does not
// make a row missing.
std::optional<bool> userRowsPresentIn(const std::string& copyPath, const std::string& targetPath) {
  // The copy is attached read-only; the target is only read.
  Connection connection(targetPath, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (!connection.get()) return std::nullopt;
  Statement attach(connection.get(), "ATTACH DATABASE ?1 AS copy");
  if (!attach) return std::nullopt;
  // The `mode=ro` parameter works only because the connection was opened with SQLITE_OPEN_URI;
  // otherwise the whole string would be taken as a file name.
  const std::string address = "file:" + copyPath + "?mode=ro";
  // The path goes into the URI unescaped, and these characters have a meaning of their own there,
  // so a path containing one gets no answer.
  if (copyPath.find_first_of("?#%") != std::string::npos) return std::nullopt;
  sqlite3_bind_text(attach.get(), 1, address.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(attach.get()) != SQLITE_DONE) return std::nullopt;
  const std::vector<std::pair<std::string_view, std::string_view>> checks = {
      {"chinese_table",
       "SELECT EXISTS (SELECT 1 FROM copy.chinese_table c WHERE c.updated_at > 0 AND NOT EXISTS "
       "(SELECT 1 FROM main.chinese_table m WHERE m.word = c.word AND m.pinyin = c.pinyin))"},
      {"user_unigram",
       "SELECT EXISTS (SELECT 1 FROM copy.user_unigram c WHERE NOT EXISTS "
       "(SELECT 1 FROM main.user_unigram m WHERE m.word = c.word))"},
      {"user_bigram",
       "SELECT EXISTS (SELECT 1 FROM copy.user_bigram c WHERE NOT EXISTS "
       "(SELECT 1 FROM main.user_bigram m WHERE m.prev = c.prev AND m.word = c.word))"},
  };
  for (const auto& [table, sql] : checks) {
    // Asks the attached schema by name, because tableExists would look in the target.
    Statement exists(connection.get(),
                     "SELECT count(*) FROM copy.sqlite_master WHERE type = 'table' AND name = ?1");
    if (!exists) return std::nullopt;
    sqlite3_bind_text(exists.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(exists.get()) != SQLITE_ROW) return std::nullopt;
    // A table the copy does not have cannot hold anything the target lacks.
    if (sqlite3_column_int64(exists.get(), 0) == 0) continue;
    Statement missing(connection.get(), sql);
    // A table that the copy has but the target lacks makes the preparation fail, and so ends as
    // nullopt, not as true.
    if (!missing || sqlite3_step(missing.get()) != SQLITE_ROW) return std::nullopt;
    // One missing row settles the answer, so the remaining tables are not queried.
    if (sqlite3_column_int64(missing.get(), 0) != 0) return false;
  }
  return true;
}

// Deletes set-aside copies whose user rows are found in the current file and returns their paths.
// The newest copy with user rows is kept regardless. Given three copies, newest first, where the
// first two hold rows that are also in the current file and the third cannot be read, the first
// and third stay and the second goes.
std::vector<std::string> pruneAsideCopies(const std::string& path) {
  std::vector<std::string> deleted;
  // Depends on the newest-first order of asideCopies: the first copy found to hold rows is the
  // newest such copy.
  bool keptNewestWithRows = false;
  for (const auto& copy : asideCopies(path)) {
    std::error_code error;
    const auto size = fs::file_size(copy, error);
    if (error) continue;
    bool remove = false;
    if (size == 0) {
      // Its log may hold the user's words, which only the file they belong
      // to could read: the two stay together (opening the copy would
      // delete the log).
      if (database_files::logHoldsPages(copy)) continue;
      // An empty file without pages in its log has nothing left to rescue.
      remove = true;
    } else {
      const auto holds = holdsUserRows(copy);
      if (!holds) continue;  // unreadable: kept
      if (*holds && !keptNewestWithRows) {
        keptNewestWithRows = true;
        continue;
      }
      // Also reached by a copy without user rows, for which nothing can be missing. No answer
      // counts as a no, so the copy stays.
      remove = userRowsPresentIn(copy, path).value_or(false);
    }
    if (!remove) continue;
    // Goes through the same list of suffixes as the other file handling here, so that a companion
    // file is not left behind without its database.
    for (const char* suffix : database_files::kSuffixes) fs::remove(copy + suffix, error);
    logLine("[DatabaseRecovery] removed " + copy + ": nothing of the user's in it is missing from " + path);
    deleted.push_back(copy);
  }
  return deleted;
}

}  // namespace DatabaseRecovery
}  // namespace mivela
