#pragma once
// Makes sure, once per process, that the shared "keyboard.db" is at the
// latest schema version and answers queries: migrates an older file with the
// patch database that ships in the bundle, reopens the repository, checks its
// health and records "isDatabaseInitialized" in the shared defaults. A file
// that does not open as a database, lacks the lexicon's tables or does not
// answer is moved aside (kept for the user) and replaced by the bundle's
// copy, into which the user's readable learnt rows are carried over; the log
// says so and the recovery handler is told once. SQLite's quick check, which
// takes a third of a second, runs after that, while typing goes on, on a
// queue of its own ("com.mivela.keyboard.bootstrap.check"): a file that fails
// it is replaced in the same way on the bootstrap queue, with the
// repository's lookups held meanwhile, so keys typed during the repair are
// answered from the fresh copy.
// A file that cannot be used now for a reason that is not its own (a full or
// read-only disk, no room for the first copy) is left in place: typing goes
// on from a read-only open of it, or of the bundle's copy, without learning;
// the unavailable handler is told once and the work is tried again after a
// growing wait. Aside copies no longer needed are removed. Runs on
// its own serial queue "com.mivela.keyboard.bootstrap"; the published upgrade
// state changes on the main queue only. The input-method process makes its
// own with the lexicon (ProcessLexicon.h); tests build theirs with create().

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/lexicon/DatabaseMigrator.h"
#include "mivela/lexicon/DatabaseRecovery.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/Published.h"

namespace mivela {

class Bundle;
class MainQueue;
class PinyinRepository;
class SerialQueue;
class UserDefaults;

// What a recovery of the lexicon database did.
struct DatabaseRecoveryReport {
  // Why the file was replaced, in words ("lacks the lexicon's tables").
  std::string reason;
  // Where the damaged file now lies.
  std::string movedTo;
  CarriedOverRows carried;
};

// The migration, the defaults and the main queue are required.
struct DatabaseBootstrapOptions {
  // Runs the migration synchronously.
  std::function<void(const std::string& dbPath, const std::optional<std::string>& patchPath,
                     const DatabaseMigrator::Progress& progress)>
      migrate = nullptr;
  // Finds the patch database; null: findPatchDatabase over the main bundle.
  std::function<std::optional<std::string>()> patchDatabasePath = nullptr;
  // Where "isDatabaseInitialized" is recorded (the shared suite).
  std::shared_ptr<UserDefaults> defaults = nullptr;
  // Where the published state changes.
  MainQueue* mainQueue = nullptr;
  // Tells a damaged or unavailable file from a usable one before typing
  // starts; null: DatabaseRecovery::examine of the structure.
  std::function<DatabaseCheck(const std::string& dbPath)> examine = nullptr;
  // The integrity check run once typing has started; null:
  // DatabaseRecovery::examine with SQLite's quick check.
  std::function<DatabaseCheck(const std::string& dbPath)> verify = nullptr;
  // Where the user's file is, without putting anything in place; typing
  // reads it when no writable copy can be put in place. Null: the bundle's
  // copy is read then.
  std::function<std::optional<std::string>()> userDatabasePath = nullptr;
  // Bytes free in the folder of `path`; null: the file system's figure.
  std::function<std::optional<std::uintmax_t>(const std::string& path)> freeSpace = nullptr;
  // The first wait before a database that could not be used is tried
  // again; each later wait doubles, up to the longest.
  std::chrono::milliseconds firstRetryDelay{5000};
  std::chrono::milliseconds longestRetryDelay{300000};
};

class DatabaseBootstrap : public std::enable_shared_from_this<DatabaseBootstrap> {
 public:
  static constexpr std::string_view kQueueLabel = "com.mivela.keyboard.bootstrap";
  static constexpr std::string_view kCheckQueueLabel = "com.mivela.keyboard.bootstrap.check";
  // The nice value of the integrity check's thread: the lowest priority.
  static constexpr int kCheckNiceness = 19;
  static constexpr std::string_view kInitializedKey = "isDatabaseInitialized";
  // A file whose user version is above this is current.
  static constexpr int kCurrentAbove = 34;
  static constexpr double kStartProgress = 0.05;
  // The share of the progress bar that the migrator's fractions fill.
  static constexpr double kMigratorSpan = 0.9;
  static constexpr double kEndProgress = 1.0;
  static constexpr std::chrono::milliseconds kIdleDelay{300};

  // `repository` must outlive the bootstrap.
  static std::shared_ptr<DatabaseBootstrap> create(PinyinRepository& repository, DatabaseBootstrapOptions options);

  ~DatabaseBootstrap();
  DatabaseBootstrap(const DatabaseBootstrap&) = delete;
  DatabaseBootstrap& operator=(const DatabaseBootstrap&) = delete;

  // Schedules a run on the bootstrap queue and returns at once. Any thread,
  // any number of times: a run after a successful one only logs that the
  // work is done; a run after a failed one checks everything again.
  void start();

  // True while an upgrade is shown as running. Main thread only.
  Published<bool>& isUpgrading() { return isUpgrading_; }
  // 0.05 when an upgrade starts, up to 0.95 while the migrator runs, 1.0 at
  // the end. Main thread only.
  Published<double>& progress() { return progress_; }

  // Called on the main queue after each recovery, at once with a recovery
  // that came before it was set. Main thread.
  void setRecoveryHandler(std::function<void(const DatabaseRecoveryReport&)> handler);
  // Called on the main queue once when the database cannot be used and
  // typing goes on read-only (with why, in words), at once with one that
  // came before it was set. Told again only after the database was usable
  // in between. Main thread.
  void setUnavailableHandler(std::function<void(const std::string& reason)> handler);

  // Blocks until every run scheduled so far has finished. The integrity
  // check after a run and a repair it asks for are not waited for. Not from
  // the bootstrap queue.
  void waitUntilIdle();
  // Blocks until the runs, the integrity check and a repair it asked for
  // have finished. Not from either queue.
  void waitUntilChecked();

  // The patch database "keyboard.db": the resources of `mainBundle` and of
  // the input-method bundle it carries, then the first plug-in bundle
  // ("Contents/PlugIns/*.appex", by name) only. Logs a plug-ins folder that
  // cannot be listed.
  static std::optional<std::string> findPatchDatabase(const Bundle& mainBundle, const Logger& logger);

 private:
  DatabaseBootstrap(PinyinRepository& repository, DatabaseBootstrapOptions options);

  // These run on the bootstrap queue.
  void runBootstrap();
  // Migrates an older file; whether the repository is open afterwards.
  bool migrateIfOld();
  // Replaces the damaged file at `dbPath`; whether the repository is open
  // on the fresh copy.
  bool recover(const std::string& dbPath, const std::string& reason);
  // Types from a read-only open of `userPath` (when given and not empty),
  // else of the bundle's copy; says so once and schedules another run.
  // Whether a database answers.
  bool continueReadOnly(const std::optional<std::string>& userPath, const std::string& reason);
  void scheduleRetry();
  // Runs the integrity check of `dbPath` once per process, on the check
  // queue; a damaged file is repaired on the bootstrap queue.
  void scheduleIntegrityCheck(const std::string& dbPath);
  // Replaces the file that failed the integrity check, lookups held.
  void repairAfterCheck(const std::string& dbPath, const std::string& reason);
  // Carries the rows of the newest aside copy that holds user rows into the
  // database at `dbPath` when it holds none of its own, then removes the
  // copies no longer needed.
  void adoptAsideCopies(const std::string& dbPath);
  bool hasRoomFor(const std::string& source, const std::string& targetPath);
  void reportProgress(double fraction);
  // Posts `change` to the main queue, dropped when the bootstrap has gone.
  void onMain(std::function<void(DatabaseBootstrap&)> change);

  // These run on the main queue.
  void beginUpgrade();
  void finishUpgrade();

  PinyinRepository& repository_;
  DatabaseBootstrapOptions options_;
  MainQueue& mainQueue_;
  const Logger logger_;

  // Used only on the bootstrap queue.
  bool bootstrapCompleted_ = false;
  bool toldUnavailable_ = false;
  std::chrono::milliseconds nextRetryDelay_{0};
  bool retryScheduled_ = false;
  bool integrityCheckScheduled_ = false;

  // Used only on the main queue.
  std::function<void(const DatabaseRecoveryReport&)> recoveryHandler_;
  std::optional<DatabaseRecoveryReport> unreportedRecovery_;
  std::function<void(const std::string&)> unavailableHandler_;
  std::optional<std::string> unreportedUnavailable_;
  Published<bool> isUpgrading_{false};
  Published<double> progress_{0.0};

  // Last, so they are joined before the fields their work uses go away;
  // the check queue first, as its work posts to the bootstrap queue.
  std::unique_ptr<SerialQueue> queue_;
  std::unique_ptr<SerialQueue> checkQueue_;
};

}  // namespace mivela
