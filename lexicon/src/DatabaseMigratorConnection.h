#pragma once
// The migrator's own SQLite connection to the user's file for one run, with
// the helpers its steps share: plain statements, small queries, the version
// pragma, attaching the patch database and step transactions. Used on the
// migrating thread only; owned by the run of DatabaseMigrator::migrate.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "mivela/lexicon/DatabaseMigrator.h"

namespace mivela::migration {

using MigrationError = DatabaseMigrator::MigrationError;
// None on success.
using StepResult = std::optional<MigrationError>;

inline MigrationError executionFailed(std::string message) {
  return MigrationError{MigrationError::Kind::executionFailed, std::move(message)};
}

// A prepared statement, finalised when it goes.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class MigrationConnection {
 public:
  // Opens an existing file read-write (never creating it). None when it
  // cannot be opened; the handle SQLite returned is released.
  static std::unique_ptr<MigrationConnection> open(const std::string& path, int busyTimeoutMilliseconds);
  ~MigrationConnection();
  MigrationConnection(const MigrationConnection&) = delete;
  MigrationConnection& operator=(const MigrationConnection&) = delete;

  sqlite3* handle() const { return db_; }
  // SQLite's last error message, or "Unknown SQL error".
  std::string errorMessage() const;

  // "PRAGMA user_version;" as a 32-bit integer; 0 when it fails.
  int readUserVersion();
  // The error message, or none when the version was written.
  std::optional<std::string> setUserVersion(int version);
  // Runs `sql` (one or more statements, no parameters). None on success,
  // else the error message.
  std::optional<std::string> exec(std::string_view sql);
  // None when "PRAGMA <schema>.integrity_check;" answers "ok", else its text.
  std::optional<std::string> integrityCheck(std::string_view schema);
  // True when the table exists and holds a row. `table` is a fixed name.
  bool tableHasRows(std::string_view table);
  // The first column of the first row; 0 when the statement fails or yields
  // no row.
  std::int64_t queryInt(std::string_view sql);
  // Prepares one statement; empty on failure (see errorMessage).
  Statement prepare(std::string_view sql);

  // Attaches the file at `path` under "bundle_db". The path is bound as a
  // parameter, never spliced into the SQL; a missing file is refused rather
  // than created.
  StepResult attachPatch(const std::string& path);
  void detachPatch();

  // The version that the next successful step transaction writes before it
  // commits; none: write nothing. Cleared by every transaction.
  void setVersionOnCommit(std::optional<int> version) {
    versionOnCommit_ = version;
    versionCommitted_ = false;
  }
  // True when the last transaction committed the version it was given.
  bool versionCommitted() const { return versionCommitted_; }

  // Runs `body` in one immediate transaction together with the pending
  // version. Commits when the body succeeds; otherwise, or when the COMMIT
  // fails, rolls back and returns the error.
  StepResult transaction(const std::function<StepResult()>& body);

 private:
  explicit MigrationConnection(sqlite3* db) : db_(db) {}

  sqlite3* db_ = nullptr;
  std::optional<int> versionOnCommit_;
  bool versionCommitted_ = false;
};

// Keeps the patch attached for its lifetime: every exit of a step that
// attached detaches again.
class PatchAttachment {
 public:
  explicit PatchAttachment(MigrationConnection& connection) : connection_(connection) {}
  ~PatchAttachment() {
    if (attached_) connection_.detachPatch();
  }
  PatchAttachment(const PatchAttachment&) = delete;
  PatchAttachment& operator=(const PatchAttachment&) = delete;

  StepResult attach(const std::string& path) {
    auto error = connection_.attachPatch(path);
    attached_ = !error;
    return error;
  }

 private:
  MigrationConnection& connection_;
  bool attached_ = false;
};

}  // namespace mivela::migration
