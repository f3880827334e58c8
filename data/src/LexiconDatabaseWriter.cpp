/*
 * Creates a new SQLite file, bulk-loads rows through prepared statements, and offers checks on the
 * result before closing it. The constructor opens the one connection that every later call shares.
 * A caller creates its tables through execute, and insertAll then hands its callback an
 * InsertStatement for binding each row. finish comes last, because it closes the connection that
 * the queries and checks need.
 */
#include "LexiconDatabaseWriter.h"

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

namespace mivela::data {
namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  // SQLite keeps only the latest error per connection, so this must run before another call on db
  // replaces the message.
  throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

}  // namespace

void InsertStatement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) fail(db_, "bind");
}

void InsertStatement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer need not
  // last until the row is stepped.
  if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    fail(db_, "bind");
  }
}

void InsertStatement::bind(int index, const std::optional<std::string>& textOrNull) {
  if (!textOrNull) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) fail(db_, "bind");
    return;
  }
  // The explicit view picks the text overload; a plain std::string converts equally well to the
  // optional one.
  bind(index, std::string_view(*textOrNull));
}

void InsertStatement::bindBlob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    fail(db_, "bind");
  }
}

LexiconDatabaseWriter::LexiconDatabaseWriter(const std::string& path) {
  std::remove(path.c_str());
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open can still leave a handle to release, and the destructor does not run when the
    // constructor throws. The message is copied first because it belongs to the connection.
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot create " + path + ": " + message);
  }
  execute("PRAGMA journal_mode = OFF");
  execute("PRAGMA synchronous = OFF");
  // A negative size counts KiB rather than pages: 262144 KiB is 256 MiB.
  execute("PRAGMA cache_size = -262144");
}

LexiconDatabaseWriter::~LexiconDatabaseWriter() { sqlite3_close(db_); }

void LexiconDatabaseWriter::execute(std::string_view sql) {
  char* error = nullptr;
  // sqlite3_exec needs a terminating null, which a string_view does not promise.
  const std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(text + ": " + message);
  }
}

std::size_t LexiconDatabaseWriter::insertAll(std::string_view sql, std::size_t rows,
                                             const std::function<void(InsertStatement&, std::size_t)>& bindRow) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    fail(db_, sql);
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  InsertStatement insert(db_, raw);
  execute("BEGIN");
  std::size_t inserted = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    // A stepped statement rejects new bindings until it is reset. Clearing them as well makes a
    // parameter that bindRow skips NULL instead of the previous row's value.
    sqlite3_reset(raw);
    sqlite3_clear_bindings(raw);
    bindRow(insert, i);
    if (sqlite3_step(raw) != SQLITE_DONE) fail(db_, sql);
    // An ignored row adds 0, so three rows with one duplicate under OR IGNORE return 2.
    inserted += static_cast<std::size_t>(sqlite3_changes(db_));
  }
  execute("COMMIT");
  return inserted;
}

std::int64_t LexiconDatabaseWriter::queryInt(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    fail(db_, sql);
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  if (sqlite3_step(raw) != SQLITE_ROW) fail(db_, sql);
  return sqlite3_column_int64(raw, 0);
}

std::string LexiconDatabaseWriter::integrityCheck() {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &raw, nullptr) != SQLITE_OK) {
    fail(db_, "PRAGMA integrity_check");
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  if (sqlite3_step(raw) != SQLITE_ROW) fail(db_, "PRAGMA integrity_check");
  const auto* text = sqlite3_column_text(raw, 0);
  // The text belongs to the statement, so it is copied into the result before the statement is
  // finalized.
  return text ? reinterpret_cast<const char*>(text) : "";
}

std::vector<std::pair<std::string, std::int64_t>> LexiconDatabaseWriter::tableRowCounts() {
  std::vector<std::string> names;
  {
    sqlite3_stmt* raw = nullptr;
    const char* sql = "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name";
    if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) fail(db_, sql);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    while (sqlite3_step(raw) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
  }
  std::vector<std::pair<std::string, std::int64_t>> counts;
  for (const std::string& name : names) counts.emplace_back(name, queryInt("SELECT count(*) FROM \"" + name + "\""));
  return counts;
}

void LexiconDatabaseWriter::finish() {
  // VACUUM fails inside an open transaction, and the close below is refused while a statement is
  // unfinalized.
  execute("VACUUM");
  if (sqlite3_close(db_) != SQLITE_OK) fail(db_, "close");
  // Closing a null handle does nothing, so the destructor does not close the connection twice.
  db_ = nullptr;
}

}  // namespace mivela::data
