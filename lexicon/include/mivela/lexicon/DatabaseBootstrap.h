#pragma once
// Makes sure, once per process, that the shared "keyboard.db" is at the
// latest schema version and answers queries: migrates an older file with the
// patch database that ships in the bundle, reopens the repository, checks its
// health and records "isDatabaseInitialized" in the shared defaults. A file
// that does not open as a database, lacks the lexicon's tables, fails the
// quick check or does not answer is moved aside (kept for the user) and
// replaced by the bundle's copy, into which the user's readable learnt rows
// are carried over; the log says so and the recovery handler is told once. Runs on
// its own serial queue "com.mivela.keyboard.bootstrap"; the published upgrade
// state changes on the main queue only. `shared()` serves the input-method
// process; tests build their own with create().

#include <chrono>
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

struct DatabaseBootstrapOptions {
  // Runs the migration synchronously; null: DatabaseMigrator::shared().
  std::function<void(const std::string& dbPath, const std::optional<std::string>& patchPath,
                     const DatabaseMigrator::Progress& progress)>
      migrate = nullptr;
  // Finds the patch database; null: findPatchDatabase over the main bundle.
  std::function<std::optional<std::string>()> patchDatabasePath = nullptr;
  // Where "isDatabaseInitialized" is recorded; null: the shared defaults.
  std::shared_ptr<UserDefaults> defaults = nullptr;
  // Where the published state changes; null: MainQueue::shared().
  MainQueue* mainQueue = nullptr;
  // Tells a damaged file from a usable one; null: DatabaseRecovery::diagnose.
  std::function<std::optional<std::string>(const std::string& dbPath)> diagnose = nullptr;
};

class DatabaseBootstrap : public std::enable_shared_from_this<DatabaseBootstrap> {
 public:
  static constexpr std::string_view kQueueLabel = "com.mivela.keyboard.bootstrap";
  static constexpr std::string_view kInitializedKey = "isDatabaseInitialized";
  // A file whose user version is above this is current.
  static constexpr int kCurrentAbove = 34;
  static constexpr double kStartProgress = 0.05;
  // The share of the progress bar that the migrator's fractions fill.
  static constexpr double kMigratorSpan = 0.9;
  static constexpr double kEndProgress = 1.0;
  static constexpr std::chrono::milliseconds kIdleDelay{300};

  // `repository` must outlive the bootstrap.
  static std::shared_ptr<DatabaseBootstrap> create(PinyinRepository& repository,
                                                   DatabaseBootstrapOptions options = {});
  // The process's instance over PinyinRepository::shared(), created on first
  // use and never destroyed.
  static DatabaseBootstrap& shared();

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

  // Blocks until every run scheduled so far has finished. Not from the
  // bootstrap queue.
  void waitUntilIdle();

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

  // Used only on the main queue.
  std::function<void(const DatabaseRecoveryReport&)> recoveryHandler_;
  std::optional<DatabaseRecoveryReport> unreportedRecovery_;
  Published<bool> isUpgrading_{false};
  Published<double> progress_{0.0};

  // Last, so it is joined before the fields its work uses go away.
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace mivela
