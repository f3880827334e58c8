/*
 * Remembers in a SQLite table which version of each record this device has seen, when it first saw
 * it, and the stamp of its file. load reads a type's rows at once, and note updates one row while
 * keeping the first-seen time of an unchanged version. begin and commit wrap a run of notes in one
 * transaction. Separately, lockWriters and unlockWriters hold a lock file that keeps writers in
 * different processes apart.
 */
#include "CloudRecordIndex.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "mivela/platform/Log.h"

namespace mivela {
namespace fs = std::filesystem;

namespace {

const Logger& logger() {
  static const Logger log("CloudRecordStore");
  return log;
}

// How long SQLite keeps retrying when another connection holds the database lock before a
// statement fails as busy.
constexpr int kBusyTimeoutMilliseconds = 5000;

// One row per record, so only its latest noted version is kept. The type leads the primary key and
// the rows are stored in key order, so load reads one contiguous range.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS seen (record_type TEXT NOT NULL, record_name TEXT NOT NULL, "
    "change_tag TEXT NOT NULL, first_seen INTEGER NOT NULL, file_mtime INTEGER NOT NULL, "
    "file_size INTEGER NOT NULL, file_inode INTEGER NOT NULL, PRIMARY KEY (record_type, record_name)) "
    "WITHOUT ROWID";

// One statement, finalised when it goes out of scope.
class Statement {
 public:
  // A missing connection or a failed prepare leaves the statement null, which callers test through
  // operator bool before binding.
  Statement(sqlite3* db, const char* sql) {
    if (db != nullptr) sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalise the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  // Parameters count from 1, unlike the result columns below, which count from 0. SQLITE_TRANSIENT
  // makes SQLite copy the text, so the view may end right after the call.
  void bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  // The error code for a null statement is neither a row nor done, so a loop waiting for rows
  // simply ends.
  int step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_MISUSE; }
  std::string text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text != nullptr ? std::string(text) : std::string();
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

struct CloudRecordStore::Index::Connection {
  sqlite3* db = nullptr;
  // Closing a null handle does nothing, so this also holds when no database was opened.
  ~Connection() { sqlite3_close_v2(db); }
  bool exec(const char* sql) const { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
};

// Tries the file first and falls back to a database in memory. A failure to create the folder is
// not reported here, because opening the file then fails as well.
CloudRecordStore::Index::Index(const fs::path& file) : connection_(std::make_unique<Connection>()) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  const bool opened = sqlite3_open(file.c_str(), &connection_->db) == SQLITE_OK;
  if (opened) {
    sqlite3_busy_timeout(connection_->db, kBusyTimeoutMilliseconds);
    // With a write-ahead log, readers in another process can go on while one process writes.
    connection_->exec("PRAGMA journal_mode = WAL");
    // What a crash could lose here is only the memory of having seen some
    // versions: they are pulled once more and change nothing.
    connection_->exec("PRAGMA synchronous = NORMAL");
  }
  // SQLite reads the file lazily, so a damaged or foreign file may open without error; creating
  // the table is the first real test.
  if (!opened || !connection_->exec(kSchema)) {
    // Without the file every record looks new after a restart: it is pulled
    // once more and changes nothing, so sync still works.
    logger().error("cannot open the record index " + file.string() + "; keeping it in memory");
    // A failed open can still hand back a handle, which must be closed before the pointer is
    // reused.
    sqlite3_close_v2(connection_->db);
    connection_->db = nullptr;
    sqlite3_open(":memory:", &connection_->db);
    connection_->exec(kSchema);
  }
  // For example "index.db" gets "index.lock" beside it. The lock works apart from the database, so
  // it is still taken when the table lives in memory.
  fs::path lockFile = file;
  lockFile.replace_extension(".lock");
  lockFd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Closing the descriptor also gives up a lock still held through it.
CloudRecordStore::Index::~Index() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

// Keyed by record name. The map is empty both when nothing was seen and when the query could not
// be prepared.
std::map<std::string, CloudRecordStore::Index::Seen> CloudRecordStore::Index::load(std::string_view recordType) {
  std::map<std::string, Seen> seen;
  Statement select(connection_->db,
                   "SELECT record_name, change_tag, first_seen, file_mtime, file_size, file_inode FROM seen "
                   "WHERE record_type = ?");
  if (!select) return seen;
  select.bind(1, recordType);
  while (select.step() == SQLITE_ROW) {
    seen.emplace(select.text(0),
                 Seen{.changeTag = select.text(1),
                      .firstSeenMicros = select.integer(2),
                      .stamp = CloudFileStamp{
                          .modifiedNanos = select.integer(3), .size = select.integer(4), .inode = select.integer(5)}});
  }
  return seen;
}

// Returns when this version was first seen. Tag "a" noted at 100 and again at 250 gives 100 both
// times; tag "b" at 300 starts over with 300. Run it between begin and commit, since it reads the
// row and then replaces it.
std::int64_t CloudRecordStore::Index::note(std::string_view recordType, std::string_view recordName,
                                           const std::string& changeTag, const CloudFileStamp& stamp,
                                           std::int64_t nowMicros) {
  std::int64_t firstSeen = nowMicros;
  Statement select(connection_->db,
                   "SELECT change_tag, first_seen FROM seen WHERE record_type = ? AND record_name = ?");
  if (select) {
    select.bind(1, recordType);
    select.bind(2, recordName);
    if (select.step() == SQLITE_ROW && select.text(0) == changeTag) firstSeen = select.integer(1);
  }
  // Written even when the tag is unchanged, because the file's stamp may have changed while its
  // version did not.
  Statement upsert(connection_->db,
                   "INSERT OR REPLACE INTO seen (record_type, record_name, change_tag, first_seen, file_mtime, "
                   "file_size, file_inode) VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (upsert) {
    upsert.bind(1, recordType);
    upsert.bind(2, recordName);
    upsert.bind(3, changeTag);
    upsert.bind(4, firstSeen);
    upsert.bind(5, stamp.modifiedNanos);
    upsert.bind(6, stamp.size);
    upsert.bind(7, stamp.inode);
    upsert.step();
  }
  return firstSeen;
}

// Pair each call with commit; SQLite does not nest transactions.
void CloudRecordStore::Index::begin() {
  // IMMEDIATE: the other process of the device must not note the same new
  // version with another time between our read and our write.
  connection_->exec("BEGIN IMMEDIATE");
}

void CloudRecordStore::Index::commit() {
  // A failed COMMIT can leave the transaction open, which would make the next begin fail. The
  // rollback ends it and gives up the notes made since begin.
  if (!connection_->exec("COMMIT")) connection_->exec("ROLLBACK");
}

// Waits without a time limit until the other holder lets go, and starts again when a signal
// interrupts the wait. Without a lock file it returns at once and holds nothing.
void CloudRecordStore::Index::lockWriters() {
  if (lockFd_ < 0) return;
  while (::flock(lockFd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void CloudRecordStore::Index::unlockWriters() {
  if (lockFd_ >= 0) ::flock(lockFd_, LOCK_UN);
}

}  // namespace mivela
