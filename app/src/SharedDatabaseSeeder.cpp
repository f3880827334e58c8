/*
 * Puts the embedded database in place when the shared one is missing or unusable. The probe sorts
 * the present file into usable, unusable, unreadable or missing, and seed acts on that verdict. A
 * database that merely cannot be read now is left alone, since its content may be fine. A
 * replacement is staged beside the target, the old files move aside, and a rename finishes the
 * job.
 */
#include "mivela/app/SharedDatabaseSeeder.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>

#include "mivela/platform/Log.h"
#include "mivela/platform/DatabaseFiles.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

const Logger& logger() {
  static const Logger log("SharedDatabaseSeeder");
  return log;
}

using database_files::existsAtAll;

std::string utcStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Tells trouble with access from trouble with the content. Extended codes keep the primary code in
// the low byte: SQLITE_IOERR_READ is 266, and 266 & 0xff is 10, SQLITE_IOERR.
bool isReadFailure(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
         primary == SQLITE_NOMEM || primary == SQLITE_PERM || primary == SQLITE_AUTH || primary == SQLITE_PROTOCOL;
}

}  // namespace

SharedDatabaseSeeder::SharedDatabaseSeeder(std::optional<fs::path> container, fs::path embeddedDatabase)
    : container_(std::move(container)), embedded_(std::move(embeddedDatabase)) {}

std::optional<fs::path> SharedDatabaseSeeder::databaseFile() const {
  if (!container_) return std::nullopt;
  return *container_ / "Database" / "keyboard.db";
}

SharedDatabaseSeeder::Probe SharedDatabaseSeeder::probe() const {
  const auto file = databaseFile();
  if (!file || !existsAtAll(*file)) return Probe::missing;
  // Not opened at all when opening would cost the file its log: it moves
  // aside with it whole.
  if (database_files::headerFault(*file)) return Probe::unusable;
  sqlite3* db = nullptr;
  // Read-only, so the probe never creates or changes anything.
  int code = sqlite3_open_v2(file->c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // The cautious verdict is the default; the branches below must prove anything else.
  Probe result = Probe::unreadable;
  if (code == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 250 ms for another connection's lock before reporting busy.
    sqlite3_busy_timeout(db, 250);
    sqlite3_stmt* statement = nullptr;
    code = sqlite3_prepare_v2(db, "SELECT id FROM chinese_table LIMIT 1", -1, &statement, nullptr);
    if (code == SQLITE_OK) code = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (code == SQLITE_ROW) {
      result = Probe::usable;
    } else if (code == SQLITE_DONE || (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT) {
      result = Probe::unusable;
    } else if ((code & 0xff) == SQLITE_ERROR && !isReadFailure(sqlite3_extended_errcode(db))) {
      // "no such table" and its kind: the schema has no lexicon.
      result = Probe::unusable;
    }
    if (result == Probe::unreadable) logger().notice(std::string("probe left the database alone: ") + sqlite3_errmsg(db));
  } else if ((code & 0xff) == SQLITE_NOTADB) {
    result = Probe::unusable;
  }
  // Also needed after a failed open, which usually still hands back a handle. The message above
  // had to be read before this.
  sqlite3_close_v2(db);
  return result;
}

SharedDatabaseSeeder::Outcome SharedDatabaseSeeder::seed() const {
  const auto file = databaseFile();
  if (!file) return Outcome::failed;
  const Probe state = probe();
  if (state == Probe::usable) return Outcome::usable;
  if (state == Probe::unreadable) return Outcome::leftAlone;
  if (!fs::is_regular_file(embedded_)) return Outcome::failed;

  std::error_code error;
  fs::create_directories(file->parent_path(), error);
  if (error) return Outcome::failed;
  // The carried copy first, beside the target, so nothing is given up before it stands.
  const fs::path staged = file->parent_path() / (".keyboard.db.seed-" + std::to_string(::getpid()));
  // Overwriting clears a leftover from an earlier run that had the same process id.
  fs::copy_file(embedded_, staged, fs::copy_options::overwrite_existing, error);
  if (error) {
    fs::remove(staged, error);
    return Outcome::failed;
  }
  // The old files (an unusable database, or stray companions of a missing
  // one) move aside together; nothing is deleted.
  {
    const auto moved = database_files::moveAside(*file, ".replaced-" + utcStamp());
    if (!moved.error.empty()) {
      logger().error("cannot move the unusable database aside: " + moved.error);
      // Reuses the error variable, which is fine because the outcome is already decided.
      fs::remove(staged, error);
      return Outcome::failed;
    }
    if (state == Probe::unusable && moved.aside) {
      logger().notice("unusable shared database moved to " + moved.aside->string());
    }
  }
  // Staged and target share a directory, so the rename stays on one file system and readers never
  // see a half-copied database.
  fs::rename(staged, *file, error);
  if (error) {
    fs::remove(staged, error);
    return Outcome::failed;
  }
  return Outcome::replaced;
}

}  // namespace mivela
