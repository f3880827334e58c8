/*
 * Wraps the SQLite handle and ties each migration step's work to its version number. A caller
 * parks a version, then runs a body through the transaction method, which takes that version,
 * writes it after the body succeeds and commits both together. Queries go through prepared
 * statements that finalise themselves, and errors travel as text or as a StepResult, not as
 * exceptions.
 */
#include "DatabaseMigratorConnection.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace mivela::migration {

std::unique_ptr<MigrationConnection> MigrationConnection::open(const std::string& path,
                                                               int busyTimeoutMilliseconds) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE: an empty file left at the path would look
  // like a database to the seeding code and keep the seed copy away.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must be closed; closing
    // null does nothing.
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
  return std::unique_ptr<MigrationConnection>(new MigrationConnection(db));
}

MigrationConnection::~MigrationConnection() { sqlite3_close_v2(db_); }

std::string MigrationConnection::errorMessage() const {
  const char* message = sqlite3_errmsg(db_);
  return message != nullptr && *message != '\0' ? std::string(message) : std::string("Unknown SQL error");
}

Statement MigrationConnection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Statement();
  }
  return Statement(stmt);
}

int MigrationConnection::readUserVersion() {
  return static_cast<int>(queryInt("PRAGMA user_version;"));
}

std::optional<std::string> MigrationConnection::setUserVersion(int version) {
  return exec("PRAGMA user_version = " + std::to_string(version) + ";");
}

std::optional<std::string> MigrationConnection::exec(std::string_view sql) {
  char* message = nullptr;
  // sqlite3_exec needs a terminated string, which a string_view does not promise.
  const std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
  std::string error = message != nullptr && *message != '\0' ? std::string(message) : errorMessage();
  sqlite3_free(message);
  return error;
}

std::optional<std::string> MigrationConnection::integrityCheck(std::string_view schema) {
  Statement statement = prepare("PRAGMA " + std::string(schema) + ".integrity_check;");
  // Only the first row is read: a sound database answers with the single row "ok", a damaged one
  // may list several problems, of which the first is returned.
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return "Failed to run integrity check";
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
  if (text == nullptr) return "Failed to run integrity check";
  std::string answer(text);
  std::string lowered = answer;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lowered == "ok") return std::nullopt;
  return answer;
}

bool MigrationConnection::tableHasRows(std::string_view table) {
  Statement statement = prepare("SELECT 1 FROM " + std::string(table) + " LIMIT 1;");
  return statement && sqlite3_step(statement.get()) == SQLITE_ROW;
}

std::int64_t MigrationConnection::queryInt(std::string_view sql) {
  Statement statement = prepare(sql);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(statement.get(), 0);
}

StepResult MigrationConnection::attachPatch(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return MigrationError{MigrationError::Kind::attachPatchFailed, "no patch database at " + path};
  }
  Statement statement = prepare("ATTACH DATABASE ? AS bundle_db;");
  if (statement) sqlite3_bind_text(statement.get(), 1, path.c_str(), -1, SQLITE_TRANSIENT);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_DONE) {
    return MigrationError{MigrationError::Kind::attachPatchFailed, errorMessage()};
  }
  return std::nullopt;
}

void MigrationConnection::detachPatch() { exec("DETACH DATABASE bundle_db;"); }

StepResult MigrationConnection::transaction(const std::function<StepResult()>& body) {
  // Taken before anything can fail, so a version serves one transaction at most, even one that
  // never begins.
  const auto version = std::exchange(versionOnCommit_, std::nullopt);
  versionCommitted_ = false;
  // IMMEDIATE takes the write lock up front, so waiting for another writer happens here and not
  // halfway through the body.
  if (auto error = exec("BEGIN IMMEDIATE;")) return executionFailed("Failed to begin transaction: " + *error);

  StepResult result = body();
  if (!result && sqlite3_get_autocommit(db_) != 0) {
    // SQLite ended the transaction itself (an I/O or memory error), so the
    // statements before that point were undone as well.
    result = executionFailed("Transaction was rolled back: " + errorMessage());
  }
  // user_version is part of the database file, so a rollback restores the old number along with
  // the data.
  if (!result && version) {
    if (auto error = setUserVersion(*version)) result = executionFailed(*error);
  }
  if (!result) {
    if (auto error = exec("COMMIT;")) result = executionFailed("Failed to commit: " + *error);
  }
  if (result) {
    // A COMMIT that fails, for instance on a busy file, can leave the transaction open, and it
    // would block the next BEGIN. When SQLite has already rolled back, a second ROLLBACK would
    // only raise an error.
    if (sqlite3_get_autocommit(db_) == 0) exec("ROLLBACK;");
    return result;
  }
  versionCommitted_ = version.has_value();
  return std::nullopt;
}

}  // namespace mivela::migration
