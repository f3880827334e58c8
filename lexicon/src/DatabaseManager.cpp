/*
 * Wraps one SQLite connection behind a serial queue; the file is opened by connect() or by the
 * first statement that needs it. Reads go through queryRows, which keeps prepared statements by
 * their SQL text, and writes go through runOnce, which prepares anew each time. SnapshotScope lets
 * several reads share one transaction, and a write ends that transaction before it starts. Calls
 * to sync nest, as when a query has to connect, so the queue must run an inner one in place.
 */
#include "mivela/lexicon/DatabaseManager.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "Utf8.h"
#include "mivela/platform/DatabaseFiles.h"

namespace mivela {

// A null db means closed. The cached statements belong to db and have to be finalized before it is
// closed.
struct DatabaseManager::Connection {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> stmtCache;
  std::optional<std::string> lastError;
};

namespace {

// "file:<path>?immutable=1", the path's reserved characters escaped.
std::string immutableFileAddress(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string address = "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // An unescaped ? would start the parameters too early: /tmp/a?.db becomes
    // file:/tmp/a%3F.db?immutable=1. Bytes from 0x7f up are escaped one by one, so é turns into
    // %C3%A9.
    if (c == '%' || c == '?' || c == '#' || byte < 0x20 || byte >= 0x7f) {
      address += '%';
      address += kHex[byte >> 4];
      address += kHex[byte & 0xf];
    } else {
      address += c;
    }
  }
  return address + "?immutable=1";
}

// A prepared statement borrowed from the cache or owned for one call.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  // Decides the end of the call: a cached statement is reset for the next use, an owned one is
  // finalized.
  bool cached = false;
};

void bindParameters(sqlite3_stmt* stmt, const DatabaseParameters& parameters) {
  if (stmt == nullptr || parameters.empty()) return;
  // SQLite counts placeholders from 1, not 0.
  int index = 1;
  for (const auto& parameter : parameters) {
    const auto& storage = parameter.storage();
    if (const auto* text = std::get_if<std::string>(&storage)) {
      // Text ends at its first NUL, as SQLite's C strings do.
      const auto length = static_cast<int>(strnlen(text->data(), text->size()));
      // SQLITE_TRANSIENT makes SQLite copy the text, so the parameters need not outlive the call.
      sqlite3_bind_text(stmt, index, text->data(), length, SQLITE_TRANSIENT);
    } else if (const auto* integer = std::get_if<std::int64_t>(&storage)) {
      sqlite3_bind_int64(stmt, index, *integer);
    } else if (const auto* real = std::get_if<double>(&storage)) {
      sqlite3_bind_double(stmt, index, *real);
    } else if (std::holds_alternative<DatabaseNull>(storage)) {
      sqlite3_bind_null(stmt, index);
    }
    // Blobs are never bound: the placeholder keeps NULL.
    ++index;
  }
}

DatabaseValue columnValue(sqlite3_stmt* stmt, int column) {
  // Follows the type of the stored value, which in SQLite can differ from row to row within one
  // column.
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return DatabaseValue(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: return DatabaseValue(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      if (text == nullptr) return DatabaseValue(std::string());
      // The view ends at the first NUL, as bound text does, and malformed UTF-8 is repaired before
      // it reaches callers.
      return DatabaseValue(utf8::repaired(std::string_view(text)));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
      const int size = sqlite3_column_bytes(stmt, column);
      // SQLite gives a null pointer for a blob of length zero; it becomes an empty blob and not a
      // null value.
      if (data == nullptr || size <= 0) return DatabaseValue(DatabaseBlob{});
      return DatabaseValue(DatabaseBlob(data, data + size));
    }
    default: return DatabaseValue();
  }
}

// Prepares `sql` outside the cache; null on failure.
sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  // Compiles the first statement of the text only; the tail is not asked for, so later statements
  // would not run.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;  // null for a text without a statement
}

}  // namespace

DatabaseManager::DatabaseManager(std::string path) : DatabaseManager(std::move(path), Access::readWrite) {}

// Opens nothing yet; the path is first used in connect().
DatabaseManager::DatabaseManager(std::string path, Access access)
    : dbPath_(std::move(path)),
      access_(access),
      connection_(std::make_unique<Connection>()),
      queue_(std::make_unique<SerialQueue>(std::string(kQueueLabel), SerialQueueOptions{.marker = processMarker(), .syncOnCallingThread = true})) {}

DatabaseManager::~DatabaseManager() {
  queue_->sync([this] { close(); });
}

const std::shared_ptr<const QueueMarker>& DatabaseManager::processMarker() {
  // One marker for the whole process, made on the first call and shared by the queues of all
  // managers.
  static const auto marker = std::make_shared<const QueueMarker>(std::string(kQueueLabel));
  return marker;
}

std::optional<std::string> DatabaseManager::lastError() const {
  return queue_->sync([this] { return connection_->lastError; });
}

std::size_t DatabaseManager::cachedStatementCount() const {
  return queue_->sync([this] { return connection_->stmtCache.size(); });
}

// Calling it while connected changes nothing and returns true. On failure db stays null and
// lastError holds the reason, so a later call can try again.
bool DatabaseManager::connect() {
  return queue_->sync([this] {
    auto& connection = *connection_;
    if (connection.db != nullptr) {
      isConnected_.store(true, std::memory_order_release);
      return true;
    }
    const auto fail = [&](std::string message) {
      connection.lastError = std::move(message);
      isConnected_.store(false, std::memory_order_release);
      return false;
    };
    if (dbPath_.empty()) return fail("Database path is empty");

    // A bare file name has an empty parent path, and then there is no folder to create.
    const auto folder = std::filesystem::path(dbPath_).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::exists(folder, error)) {
      std::filesystem::create_directories(folder, error);
      if (error) return fail("Failed to create database directory: " + error.message());
    }

    // A file SQLite would harm by opening it (losing or burying the pages
    // of its log) is left for the recovery to move aside whole. The
    // unchanging read-only open reads no log and is not harmed.
    if (access_ == Access::readWrite) {
      if (const auto fault = database_files::headerFault(dbPath_)) {
        return fail("Failed to open database: the file " + *fault + " (code: " + std::to_string(SQLITE_NOTADB) + ")");
      }
    }

    sqlite3* db = nullptr;
    const int rc = access_ == Access::readOnly
                       ? sqlite3_open_v2(immutableFileAddress(dbPath_).c_str(), &db,
                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                       : sqlite3_open(dbPath_.c_str(), &db);
    if (rc != SQLITE_OK) {
      // A failed open usually still yields a handle, which holds the message and has to be closed.
      // The message is copied into text before the close ends its lifetime.
      const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
      std::string text = "Failed to open database: ";
      text += message != nullptr ? message : "Unknown error";
      text += " (code: " + std::to_string(rc) + ")";
      sqlite3_close(db);
      return fail(std::move(text));
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    if (access_ == Access::readWrite) {
      for (const char* pragma : {"PRAGMA journal_mode = WAL;", "PRAGMA synchronous = NORMAL;"}) {
        sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
      }
    }
    // Lets SQLite read up to 512 MiB of the file through memory mapping.
    sqlite3_exec(db, "PRAGMA mmap_size = 536870912;", nullptr, nullptr, nullptr);
    // Stored last, so a non-null db means an opened connection with its settings applied.
    connection.db = db;
    connection.lastError.reset();
    isConnected_.store(true, std::memory_order_release);
    return true;
  });
}

void DatabaseManager::close() {
  queue_->sync([this] {
    auto& connection = *connection_;
    if (connection.db == nullptr) return;
    readSnapshotOpen_ = false;  // closing ends any transaction
    // Before the close: sqlite3_close_v2 would keep the connection alive in the background while
    // statements remain, and the file would stay open.
    for (auto& entry : connection.stmtCache) sqlite3_finalize(entry.second);
    connection.stmtCache.clear();
    sqlite3_close_v2(connection.db);
    connection.db = nullptr;
    isConnected_.store(false, std::memory_order_release);
  });
}

// Connects on demand, so a statement issued after close() opens the file again. Code that needs
// the file released must hold such calls back.
bool DatabaseManager::ensureConnected() {
  if (connection_->db != nullptr && isConnected()) return true;
  connect();
  return connection_->db != nullptr && isConnected();
}

// Appends to rows and returns whether the statement ran to its end. Rows read before an error stay
// in the vector: query() hands them out, tryQuery() drops them.
bool DatabaseManager::queryRows(std::string_view sql, const DatabaseParameters& parameters,
                                std::vector<DatabaseRow>& rows) {
  if (!ensureConnected()) return false;
  auto& connection = *connection_;
  std::string text(sql);

  Statement statement;
  // The key is the exact SQL text, so values belong in the parameters; written into the text, each
  // value would take a cache entry of its own.
  if (auto found = connection.stmtCache.find(text); found != connection.stmtCache.end()) {
    statement = {found->second, true};
  } else {
    statement.stmt = prepare(connection.db, text);
    if (statement.stmt == nullptr) return false;
    // Nothing is evicted: once the cache is full, a new text is prepared and finalized on each
    // call.
    if (connection.stmtCache.size() < kStatementCacheCapacity) {
      connection.stmtCache.emplace(std::move(text), statement.stmt);
      statement.cached = true;
    }
  }
  sqlite3_stmt* stmt = statement.stmt;
  bindParameters(stmt, parameters);

  const int columnCount = sqlite3_column_count(stmt);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(columnCount));
  for (int column = 0; column < columnCount; ++column) {
    const char* name = sqlite3_column_name(stmt, column);
    names.emplace_back(name != nullptr ? name : "");
  }

  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    DatabaseRow row;
    row.reserve(names.size());
    for (int column = 0; column < columnCount; ++column) {
      row.set(names[static_cast<std::size_t>(column)], columnValue(stmt, column));
    }
    rows.push_back(std::move(row));
  }

  if (statement.cached) {
    // The reset ends the statement's hold on the database. Clearing the bindings keeps old values
    // out of a later call that passes fewer parameters.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  } else {
    sqlite3_finalize(stmt);
  }
  return rc == SQLITE_DONE;
}

// Takes a single step, so a statement that yields a row returns false; it is meant for statements
// without results.
bool DatabaseManager::runOnce(std::string_view sql, const DatabaseParameters& parameters) {
  if (!ensureConnected()) return false;
  sqlite3_stmt* stmt = prepare(connection_->db, std::string(sql));
  if (stmt == nullptr) return false;
  bindParameters(stmt, parameters);
  const bool done = sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_finalize(stmt);
  return done;
}

std::vector<DatabaseRow> DatabaseManager::query(std::string_view sql, const DatabaseParameters& parameters) {
  return queue_->sync([&] {
    std::vector<DatabaseRow> rows;
    // The result is dropped, so a failure looks like an empty table; tryQuery keeps the two apart.
    queryRows(sql, parameters, rows);
    return rows;
  });
}

std::optional<std::vector<DatabaseRow>> DatabaseManager::tryQuery(std::string_view sql,
                                                                  const DatabaseParameters& parameters) {
  return queue_->sync([&]() -> std::optional<std::vector<DatabaseRow>> {
    std::vector<DatabaseRow> rows;
    if (!queryRows(sql, parameters, rows)) return std::nullopt;
    return rows;
  });
}

bool DatabaseManager::execute(std::string_view sql, const DatabaseParameters& parameters) {
  return queue_->sync([&] {
    // Otherwise the write would join the snapshot's transaction and stay uncommitted until that
    // ended. Inside transaction() no snapshot is open, so this does not commit the outer work
    // early.
    endReadSnapshot();
    return runOnce(sql, parameters);
  });
}

std::optional<std::int64_t> DatabaseManager::insert(std::string_view sql, const DatabaseParameters& parameters) {
  return queue_->sync([&]() -> std::optional<std::int64_t> {
    endReadSnapshot();
    if (!runOnce(sql, parameters)) return std::nullopt;
    // Read in the same sync as the insert, so no other insert on this connection can come between.
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(connection_->db));
  });
}

// Runs body on the queue and commits only if it returns true; false or an exception rolls back,
// and the exception goes on to the caller. body may call execute or query, but a transaction
// inside it returns false without running, since SQLite refuses a second BEGIN.
bool DatabaseManager::transaction(const std::function<bool()>& body) {
  return queue_->sync([&] {
    if (!ensureConnected()) return false;
    // An open snapshot is itself a transaction and would make the BEGIN below fail.
    endReadSnapshot();
    if (!runOnce("BEGIN", {})) return false;
    bool commit = false;
    try {
      commit = body();
    } catch (...) {
      runOnce("ROLLBACK", {});
      throw;
    }
    if (!commit) {
      runOnce("ROLLBACK", {});
      return false;
    }
    if (runOnce("COMMIT", {})) return true;
    // A COMMIT refused (for example by a deferred constraint) leaves the
    // transaction open; end it so the connection does not stay inside it.
    runOnce("ROLLBACK", {});
    return false;
  });
}

// Several reads within one scope see the same state of the database. Only the scope that opened
// the transaction ends it; an inner scope, or one inside transaction(), leaves opened_ as it is.
DatabaseManager::SnapshotScope::SnapshotScope(DatabaseManager& manager) : manager_(manager) {
  if (manager_.readSnapshotOpen_ || !manager_.ensureConnected()) return;
  if (sqlite3_get_autocommit(manager_.connection_->db) == 0) return;  // a transaction is already open
  opened_ = manager_.runOnce("BEGIN", {});
  manager_.readSnapshotOpen_ = opened_;
}

DatabaseManager::SnapshotScope::~SnapshotScope() {
  // Does nothing if a write has already ended the snapshot.
  if (opened_) manager_.endReadSnapshot();
}

void DatabaseManager::endReadSnapshot() {
  if (!readSnapshotOpen_) return;
  readSnapshotOpen_ = false;
  // Autocommit being on means that no transaction is open any more, so there is nothing to commit.
  if (connection_->db == nullptr || sqlite3_get_autocommit(connection_->db) != 0) return;
  // A refused COMMIT would leave the connection inside the transaction, so it is rolled back
  // instead.
  if (!runOnce("COMMIT", {})) runOnce("ROLLBACK", {});
}

}  // namespace mivela
