/*
 * Brings the lexicon database into a usable state without blocking the caller of start. A run on
 * queue_ opens the repository, examines the file, replaces a damaged one by the bundle's copy,
 * migrates an old one and then asks the repository whether it is healthy. When the user's file
 * cannot be used for now, typing goes on from a read-only copy where one opens, and a later run
 * tries again. After a good run the whole file is verified on checkQueue_, and damage found there
 * comes back to queue_ for repair. Progress and reports reach the main queue through onMain.
 */
#include "mivela/lexicon/DatabaseBootstrap.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <filesystem>
#include <utility>

#include "DatabaseMigratorBundleSearch.h"
#include "mivela/core/EmbeddedResources.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/DatabaseFiles.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

using Condition = DatabaseCheck::Condition;

// A file whose size cannot be read, a missing one included, does not count as empty.
bool isEmptyFile(const std::string& path) {
  std::error_code error;
  return fs::file_size(path, error) == 0 && !error;
}

// Moves the files of `aside` back to `path`; whether the main file is back.
bool moveBack(const std::string& aside, const std::string& path) {
  bool back = true;
  for (const char* suffix : database_files::kSuffixes) {
    std::error_code error;
    if (!database_files::existsAtAll(aside + suffix)) continue;
    fs::rename(aside + suffix, path + suffix, error);
    // The empty suffix stands for the main file; a log or shared memory file that fails to move
    // does not change the result.
    if (error && std::string_view(suffix).empty()) back = false;
  }
  return back;
}

}  // namespace

// The object has to live in a shared_ptr: queued work holds weak_from_this, which would be empty
// otherwise, and the work would then do nothing.
std::shared_ptr<DatabaseBootstrap> DatabaseBootstrap::create(PinyinRepository& repository,
                                                             DatabaseBootstrapOptions options) {
  return std::shared_ptr<DatabaseBootstrap>(new DatabaseBootstrap(repository, std::move(options)));
}

// options_ must be initialised before mainQueue_, whose initialiser reads the member and not the
// moved-from parameter. A missing main queue, migration or defaults throws before the queues are
// made.
DatabaseBootstrap::DatabaseBootstrap(PinyinRepository& repository, DatabaseBootstrapOptions options)
    : repository_(repository),
      options_(std::move(options)),
      mainQueue_(options_.mainQueue && options_.migrate && options_.defaults
                     ? *options_.mainQueue
                     : throw std::invalid_argument("the bootstrap needs the migration, the defaults and the main queue")),
      logger_("Bootstrap"),
      queue_(std::make_unique<SerialQueue>(std::string(kQueueLabel))),
      checkQueue_(std::make_unique<SerialQueue>(std::string(kCheckQueueLabel))) {
  if (!options_.patchDatabasePath) {
    options_.patchDatabasePath = [logger = logger_] { return findPatchDatabase(Bundle::main(), logger); };
  }
  // Two depths: examine looks at the structure because the start waits for it, while verify below
  // uses the default depth and runs later on the check queue.
  if (!options_.examine) {
    options_.examine = [](const std::string& path) {
      return DatabaseRecovery::examine(path, DatabaseRecovery::CheckDepth::structure);
    };
  }
  if (!options_.verify) options_.verify = [](const std::string& path) { return DatabaseRecovery::examine(path); };
  if (!options_.freeSpace) {
    options_.freeSpace = [](const std::string& path) -> std::optional<std::uintmax_t> {
      std::error_code error;
      const auto space = fs::space(fs::path(path).parent_path(), error);
      // An unknown amount is passed on as nullopt, which hasRoomFor takes as enough.
      if (error) return std::nullopt;
      return space.available;
    };
  }
  nextRetryDelay_ = options_.firstRetryDelay;
}

DatabaseBootstrap::~DatabaseBootstrap() = default;

void DatabaseBootstrap::start() {
  logger_.info("🚀 Checking database status...");
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->runBootstrap();
  });
}

void DatabaseBootstrap::waitUntilIdle() {
  queue_->sync([] {});
}

// Three waits, one for each stage: the run that may queue a check, the check itself, and the
// repair that the check may have put back on queue_.
void DatabaseBootstrap::waitUntilChecked() {
  queue_->sync([] {});
  checkQueue_->sync([] {});
  queue_->sync([] {});
}

void DatabaseBootstrap::onMain(std::function<void(DatabaseBootstrap&)> change) {
  mainQueue_.post([weak = weak_from_this(), change = std::move(change)] {
    if (auto self = weak.lock()) change(*self);
  });
}

void DatabaseBootstrap::runBootstrap() {
  // Cleared first, so this run can schedule the next retry if it fails as well.
  retryScheduled_ = false;
  // Makes a second start or a late retry harmless; repairAfterCheck clears the flag when the work
  // has to be done again.
  if (bootstrapCompleted_) {
    logger_.info("✅ Database setup already completed.");
    return;
  }

  bool ready = repository_.openDatabase(false);
  const auto database = repository_.database();
  if (database->isReadOnly() || database->dbPath().empty()) {
    // No file of the user's could be put in place (no room for the copy, a
    // folder that cannot be written): type from the bundle's copy.
    if (!database->dbPath().empty() || options_.patchDatabasePath()) {
      continueReadOnly(options_.userDatabasePath ? options_.userDatabasePath() : std::nullopt,
                       "cannot be written, and no writable copy could be put in place");
      onMain([](DatabaseBootstrap& self) { self.finishUpgrade(); });
      return;
    }
  }
  const std::string dbPath = database->isReadOnly() ? std::string() : database->dbPath();
  // Without a writable path there is no file to examine, so a default check stands in.
  auto check = dbPath.empty() ? DatabaseCheck{} : options_.examine(dbPath);
  // Unavailable is not damaged: the file stays in place and is not replaced, since a later run may
  // be able to use it.
  if (check.condition == Condition::unavailable) {
    continueReadOnly(dbPath, check.reason);
    onMain([](DatabaseBootstrap& self) { self.finishUpgrade(); });
    return;
  }
  const bool damaged = check.condition == Condition::damaged;
  if (damaged) ready = recover(dbPath, check.reason);
  // recover also returns true when it could only open a read-only copy, and such a copy must not
  // be migrated.
  if (ready && !repository_.isReadOnly()) ready = migrateIfOld();
  bool healthy = ready && repository_.isHealthy();
  // A file already recovered in this run is not recovered a second time; the damaged flag keeps
  // this branch to files that passed the first check.
  if (!healthy && !damaged && !dbPath.empty() && !repository_.isReadOnly()) {
    // Damage that the check did not see: the file does not answer. A file
    // that cannot be used now is no damage.
    check = options_.examine(dbPath);
    if (check.condition == Condition::unavailable) {
      continueReadOnly(dbPath, check.reason);
      onMain([](DatabaseBootstrap& self) { self.finishUpgrade(); });
      return;
    }
    // Even a file that the second check finds usable is replaced here, because the repository's
    // own queries failed on it.
    ready = recover(dbPath, check.condition == Condition::damaged ? check.reason
                                                                   : "does not answer the lexicon's queries");
    if (ready && !repository_.isReadOnly()) ready = migrateIfOld();
    healthy = ready && repository_.isHealthy();
  }

  // bootstrapCompleted_ stays false in this case, so the retry scheduled by continueReadOnly does
  // a full run instead of returning at once.
  if (healthy && repository_.isReadOnly()) {
    // Typing goes on from a read-only copy; the user's file is tried again.
    logLine("[DatabaseBootstrap] Typing goes on from a read-only copy of the lexicon; learning is paused.");
  } else if (healthy) {
    bootstrapCompleted_ = true;
    toldUnavailable_ = false;
    nextRetryDelay_ = options_.firstRetryDelay;
    // Comes before the integrity check is scheduled, because it may close the connection and write
    // rows into the same file.
    adoptAsideCopies(repository_.database()->dbPath());
    options_.defaults->set(kInitializedKey, PropertyValue(true));
    logger_.info("✅ Database is ready and healthy.");
    // A file just put in place from the bundle needs no check.
    if (damaged) integrityCheckScheduled_ = true;
    scheduleIntegrityCheck(repository_.database()->dbPath());
  } else {
    logger_.error("❌ Database is not ready or health check failed.");
    logLine("[DatabaseBootstrap] The lexicon database is not ready; typing goes on without candidates.");
  }
  // Posted on failure too, so the upgrade display does not stay open; without a beginUpgrade
  // before it, it does nothing.
  onMain([](DatabaseBootstrap& self) { self.finishUpgrade(); });
}

// Tries the user's file first, then the bundle's copy, and returns whether one of them opened and
// answers. In both cases it schedules a retry. Callers pass nullopt when the user's file has been
// ruled out.
bool DatabaseBootstrap::continueReadOnly(const std::optional<std::string>& userPath, const std::string& reason) {
  bool open = false;
  std::string from;
  // An empty file is passed over, since it has no entries to type from and the bundle's copy does.
  if (userPath && !userPath->empty() && !isEmptyFile(*userPath)) {
    open = repository_.openReadOnly(*userPath) && repository_.isHealthy();
    if (open) from = *userPath;
  }
  if (!open) {
    if (const auto bundled = options_.patchDatabasePath()) {
      open = repository_.openReadOnly(*bundled) && repository_.isHealthy();
      if (open) from = *bundled;
    }
  }
  if (!open) {
    repository_.setReady(false);
    logger_.error("❌ Database is not ready or health check failed.");
  }
  // With a path the text reads "The lexicon database <path> cannot be replaced"; without one the
  // path and its space drop out.
  const std::string what = "The lexicon database " + (userPath && !userPath->empty() ? *userPath + " " : std::string()) +
                           reason;
  // Retries come through here again, so the flag keeps the log entry and the message to one per
  // outage; a healthy run clears it.
  if (!toldUnavailable_) {
    toldUnavailable_ = true;
    logLine("[DatabaseBootstrap] " + what + "; it is left as it is. " +
            (open ? "Typing goes on from a read-only copy (" + from + "), without learning."
                  : "Typing goes on without candidates.") +
            " It is tried again later.");
    onMain([what](DatabaseBootstrap& self) {
      if (self.unavailableHandler_) {
        self.unavailableHandler_(what);
      } else {
        // No handler yet: the message waits until setUnavailableHandler delivers it.
        self.unreportedUnavailable_ = what;
      }
    });
  }
  scheduleRetry();
  return open;
}

// At most one retry is pending. The wait doubles up to the longest delay: with a first delay of 30
// s and a longest of 100 s, the waits are 30, 60, 100 and 100 s. A healthy run sets it back to the
// first delay.
void DatabaseBootstrap::scheduleRetry() {
  if (retryScheduled_) return;
  retryScheduled_ = true;
  const auto delay = nextRetryDelay_;
  nextRetryDelay_ = std::min(nextRetryDelay_ * 2, options_.longestRetryDelay);
  queue_->asyncAfter(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->runBootstrap();
  });
}

void DatabaseBootstrap::scheduleIntegrityCheck(const std::string& dbPath) {
  // The flag stays set after the check, so one bootstrap does not read the whole file twice.
  if (integrityCheckScheduled_) return;
  integrityCheckScheduled_ = true;
  // The check holds no owner while it reads the file: were the last owner to
  // let go meanwhile, the bootstrap would end on its own check queue. Ended
  // elsewhere, it waits for the check instead.
  checkQueue_->async([weak = weak_from_this(), verify = options_.verify, dbPath] {
    // Reading the whole file takes a while and nothing waits for it: the
    // check yields the core to the keys typed meanwhile (the nice value is
    // the thread's own).
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kCheckNiceness);
    const auto check = verify(dbPath);
    if (check.condition == Condition::usable) return;
    auto self = weak.lock();
    if (!self) return;
    if (check.condition == Condition::unavailable) {
      // The open connection goes on serving; the next start checks again.
      self->logger_.error("⚠️ The integrity check could not run: " + check.reason);
      return;
    }
    // Goes back to queue_, where the bootstrap runs, so a repair and a run cannot use the
    // repository at the same time.
    self->queue_->async([weak, dbPath, reason = check.reason] {
      if (auto self = weak.lock()) self->repairAfterCheck(dbPath, reason);
    });
  });
}

void DatabaseBootstrap::repairAfterCheck(const std::string& dbPath, const std::string& reason) {
  // Typing has started: lookups wait for the fresh copy rather than find the
  // lexicon closed, so the keys typed meanwhile come out composed.
  auto hold = repository_.holdLookups();
  bool ready = recover(dbPath, reason);
  if (ready && !repository_.isReadOnly()) ready = migrateIfOld();
  const bool healthy = ready && repository_.isHealthy();
  // Released after the new copy has been opened, migrated and tested, so waiting lookups do not
  // meet a half-prepared lexicon.
  hold.reset();
  if (healthy && !repository_.isReadOnly()) {
    logger_.info("✅ Database is ready and healthy.");
  } else {
    // The next run (a retry, another controller's start) tries again.
    bootstrapCompleted_ = false;
    if (healthy) {
      logLine("[DatabaseBootstrap] Typing goes on from a read-only copy of the lexicon; learning is paused.");
    } else {
      logger_.error("❌ Database is not ready or health check failed.");
      logLine("[DatabaseBootstrap] The lexicon database is not ready; typing goes on without candidates.");
    }
  }
  onMain([](DatabaseBootstrap& self) { self.finishUpgrade(); });
}

// A source of 100,000,000 bytes needs 110,000,000 free. An unknown free space counts as enough,
// and the copy then shows whether it was.
bool DatabaseBootstrap::hasRoomFor(const std::string& source, const std::string& targetPath) {
  std::error_code error;
  const auto needed = fs::file_size(source, error);
  if (error) return true;  // the copy itself will tell
  const auto available = options_.freeSpace(targetPath);
  // A tenth more for the log and shared memory that opening it makes.
  return !available || *available >= needed + needed / 10;
}

// Takes up rows left in copies that an earlier recovery moved aside, for the case that they did
// not reach the present file.
void DatabaseBootstrap::adoptAsideCopies(const std::string& dbPath) {
  const auto copies = DatabaseRecovery::asideCopies(dbPath);
  if (copies.empty()) return;
  // A file that cannot be asked counts as holding user rows, so nothing is mixed into it.
  if (DatabaseRecovery::holdsUserRows(dbPath).value_or(true) == false) {
    for (const auto& copy : copies) {
      // Here an unknown answer means no: a copy that cannot be read is passed over for the next
      // one.
      if (isEmptyFile(copy) || !DatabaseRecovery::holdsUserRows(copy).value_or(false)) continue;
      // The repository lets go of the file while the rows are written into it, and connects again
      // afterwards.
      repository_.database()->close();
      const auto carried = DatabaseRecovery::carryOverLearntRows(copy, dbPath);
      logLine("[DatabaseBootstrap] " + std::to_string(carried.words) + " learnt words and " +
              std::to_string(carried.counts) + " usage counts were carried over from " + copy + ".");
      repository_.database()->connect();
      break;
    }
  }
  // Must follow the loop, since pruning may remove the copy that the rows come from.
  DatabaseRecovery::pruneAsideCopies(dbPath);
}

// Returns whether the database is open and current. It is also called after a recovery, because
// the bundle's copy may itself be of an older version.
bool DatabaseBootstrap::migrateIfOld() {
  const auto database = repository_.database();
  // tryQuery tells a failed read from an empty result; query would give no rows for both, and the
  // file would pass for version 0.
  const auto rows = database->tryQuery("PRAGMA user_version;");
  // A file that cannot be read now is not migrated.
  if (!rows) return false;
  const std::int64_t version = rows->empty() ? 0 : rows->front().integer("user_version").value_or(0);
  if (version > kCurrentAbove) {
    logger_.info("✅ Database version is already latest (" + std::to_string(version) + "), skipping migration cycle.");
    return true;
  }
  logger_.info("🔄 Database version (" + std::to_string(version) + ") is older than latest (" +
               std::to_string(DatabaseMigrator::kLatestVersion) + "), starting migration...");
  // Posted only when a migration really starts, so an ordinary start shows no upgrade.
  onMain([](DatabaseBootstrap& self) { self.beginUpgrade(); });

  // The migrator works on a connection of its own; the repository lets
  // go of the file meanwhile and is marked not ready.
  const std::string dbPath = database->dbPath();
  database->close();
  repository_.setReady(false);

  const auto patch = options_.patchDatabasePath();
  if (patch) {
    logger_.info("📦 Running migrations with patch: " + *patch);
  } else {
    // A missing patch does not stop the migration; it runs with an empty optional.
    logger_.error("⚠️ Could not locate patch database (keyboard.db) in any bundle.");
  }
  // The callback holds a bare this, which is valid because the queued closure owns the bootstrap
  // during the run; it must not be kept after migrate returns.
  options_.migrate(dbPath, patch, [this](double fraction) { reportProgress(fraction); });
  // Success is judged by opening the migrated file again, and the callers then test its health.
  return repository_.openDatabase(false);
}

// Replaces the file by the bundle's copy and carries the learnt rows over. The order protects the
// user's rows: the copy is located and the room checked before the old file is moved, and a failed
// copy puts the old file back. True means that a database is open, perhaps a read-only one, so
// callers also ask isReadOnly.
bool DatabaseBootstrap::recover(const std::string& dbPath, const std::string& reason) {
  logLine("[DatabaseBootstrap] The lexicon database " + dbPath + " " + reason + ".");
  // Without the bundle's copy there is nothing to put in its place: the
  // user's file stays where it is.
  const auto patch = options_.patchDatabasePath();
  if (!patch) {
    logLine("[DatabaseBootstrap] No copy of the database in the bundle; the file is left as it is.");
    return false;
  }
  repository_.database()->close();
  repository_.setReady(false);
  if (!hasRoomFor(*patch, dbPath)) {
    return continueReadOnly(std::nullopt, "cannot be replaced: no room for a fresh copy");
  }
  // A file of 0 bytes holds nothing to keep: it is replaced, not kept.
  std::optional<std::string> aside;
  // An empty main file with a log beside it is still kept, as the log may hold pages that were not
  // yet written back.
  if (!isEmptyFile(dbPath) || database_files::existsAtAll(dbPath + "-wal")) {
    aside = DatabaseRecovery::moveAside(dbPath, DatabaseRecovery::timestamp());
    if (!aside) {
      logLine("[DatabaseBootstrap] The damaged database could not be moved aside; it is left as it is.");
      // The old file is opened again as it stands, and the caller's health test decides whether it
      // serves.
      return repository_.openDatabase(false);
    }
  }
  if (!repository_.openDatabase(true)) {
    logLine("[DatabaseBootstrap] The bundle's database could not be copied into place.");
    if (aside) {
      // The user's rows stay where they were.
      repository_.database()->close();
      // Removes what the failed copy left before the old files return; a stray log would otherwise
      // sit beside a database it does not belong to.
      for (const char* suffix : database_files::kSuffixes) {
        std::error_code ignored;
        fs::remove(dbPath + suffix, ignored);
      }
      if (moveBack(*aside, dbPath)) logLine("[DatabaseBootstrap] The damaged database was put back at " + dbPath + ".");
    }
    return continueReadOnly(std::nullopt, "cannot be replaced");
  }
  // The aside path is empty when the old file held nothing and was not kept.
  DatabaseRecoveryReport report{reason, aside.value_or(std::string()), {}};
  if (aside) {
    report.carried = DatabaseRecovery::carryOverLearntRows(*aside, repository_.database()->dbPath());
    logLine("[DatabaseBootstrap] The damaged database was moved to " + *aside +
            " and replaced by the bundle's copy; " + std::to_string(report.carried.words) + " learnt words and " +
            std::to_string(report.carried.counts) + " usage counts were carried over.");
  } else {
    logLine("[DatabaseBootstrap] The empty database was replaced by the bundle's copy.");
  }
  // Handler and stored report are read on the main queue; without a handler the report waits for
  // setRecoveryHandler.
  onMain([report](DatabaseBootstrap& self) {
    if (self.recoveryHandler_) {
      self.recoveryHandler_(report);
    } else {
      self.unreportedRecovery_ = report;
    }
  });
  return true;
}

// Call it on the main queue: the fields have no lock, and the posted reports use them there. A
// waiting report is delivered at once, and the exchange empties the store first so that it is not
// delivered twice.
void DatabaseBootstrap::setRecoveryHandler(std::function<void(const DatabaseRecoveryReport&)> handler) {
  recoveryHandler_ = std::move(handler);
  if (recoveryHandler_ && unreportedRecovery_) recoveryHandler_(*std::exchange(unreportedRecovery_, std::nullopt));
}

void DatabaseBootstrap::setUnavailableHandler(std::function<void(const std::string&)> handler) {
  unavailableHandler_ = std::move(handler);
  if (unavailableHandler_ && unreportedUnavailable_) {
    unavailableHandler_(*std::exchange(unreportedUnavailable_, std::nullopt));
  }
}

void DatabaseBootstrap::reportProgress(double fraction) {
  // Maps the migrator's 0 to 1 onto a part of the bar: 0 gives kStartProgress and 1 gives
  // kStartProgress + kMigratorSpan.
  onMain([fraction](DatabaseBootstrap& self) { self.progress_ = fraction * kMigratorSpan + kStartProgress; });
}

void DatabaseBootstrap::beginUpgrade() {
  isUpgrading_ = true;
  progress_ = kStartProgress;
}

void DatabaseBootstrap::finishUpgrade() {
  // The other exits of a run come here as well, so a run without a migration must leave the
  // progress alone.
  if (!isUpgrading_.get()) return;
  progress_ = kEndProgress;
  // The end value stays visible for kIdleDelay before the upgrade counts as over.
  mainQueue_.postAfter(kIdleDelay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->isUpgrading_ = false;
  });
}

// The first hit wins: the embedded resource, then the main bundle, then the first plugin bundle. A
// failed search of the plugins is logged, while finding none is not an error.
std::optional<std::string> DatabaseBootstrap::findPatchDatabase(const Bundle& mainBundle, const Logger& logger) {
  if (auto path = embeddedResourcePath("keyboard.db", mainBundle)) return path;
  if (auto path = mainBundle.pathForResource("keyboard", "db")) return path->string();
  std::string error;
  const auto plugins = migration::pluginBundles(mainBundle, error);
  if (!plugins) {
    logger.error("❌ Failed to search plugins directory: " + error);
    return std::nullopt;
  }
  if (plugins->empty()) return std::nullopt;
  // Only the first plugin bundle is looked into.
  if (auto path = migration::fileInPluginBundle(plugins->front(), "keyboard", "db")) return path->string();
  return std::nullopt;
}

}  // namespace mivela
