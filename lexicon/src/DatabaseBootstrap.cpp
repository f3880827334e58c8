#include "mivela/lexicon/DatabaseBootstrap.h"

#include <utility>

#include "DatabaseMigratorBundleSearch.h"
#include "mivela/core/EmbeddedResources.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

std::shared_ptr<DatabaseBootstrap> DatabaseBootstrap::create(PinyinRepository& repository,
                                                             DatabaseBootstrapOptions options) {
  return std::shared_ptr<DatabaseBootstrap>(new DatabaseBootstrap(repository, std::move(options)));
}

DatabaseBootstrap& DatabaseBootstrap::shared() {
  // Never destroyed: its queue may still be running when the process ends.
  static auto* instance = new std::shared_ptr<DatabaseBootstrap>(create(PinyinRepository::shared()));
  return **instance;
}

DatabaseBootstrap::DatabaseBootstrap(PinyinRepository& repository, DatabaseBootstrapOptions options)
    : repository_(repository),
      options_(std::move(options)),
      mainQueue_(options_.mainQueue != nullptr ? *options_.mainQueue : MainQueue::shared()),
      logger_("Bootstrap"),
      queue_(std::make_unique<SerialQueue>(std::string(kQueueLabel))) {
  if (!options_.migrate) {
    options_.migrate = [](const std::string& dbPath, const std::optional<std::string>& patchPath,
                          const DatabaseMigrator::Progress& progress) {
      DatabaseMigrator::shared().migrate(dbPath, patchPath, progress);
    };
  }
  if (!options_.patchDatabasePath) {
    options_.patchDatabasePath = [logger = logger_] { return findPatchDatabase(Bundle::main(), logger); };
  }
  if (!options_.defaults) options_.defaults = SharedUserDefaults::shared().userDefaultsPointer();
  if (!options_.diagnose) options_.diagnose = [](const std::string& path) { return DatabaseRecovery::diagnose(path); };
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

void DatabaseBootstrap::onMain(std::function<void(DatabaseBootstrap&)> change) {
  mainQueue_.post([weak = weak_from_this(), change = std::move(change)] {
    if (auto self = weak.lock()) change(*self);
  });
}

void DatabaseBootstrap::runBootstrap() {
  if (bootstrapCompleted_) {
    logger_.info("✅ Database setup already completed.");
    return;
  }

  bool ready = repository_.openDatabase(false);
  const std::string dbPath = repository_.database()->dbPath();
  const auto damage = dbPath.empty() ? std::nullopt : options_.diagnose(dbPath);
  if (damage) ready = recover(dbPath, *damage);
  if (ready) ready = migrateIfOld();
  bool healthy = ready && repository_.isHealthy();
  if (!healthy && !damage && !dbPath.empty()) {
    // Damage that the check did not see: the file does not answer.
    ready = recover(dbPath, "does not answer the lexicon's queries");
    if (ready) ready = migrateIfOld();
    healthy = ready && repository_.isHealthy();
  }

  if (healthy) {
    bootstrapCompleted_ = true;
    options_.defaults->set(kInitializedKey, PropertyValue(true));
    logger_.info("✅ Database is ready and healthy.");
  } else {
    logger_.error("❌ Database is not ready or health check failed.");
    logLine("[DatabaseBootstrap] The lexicon database is not ready; typing goes on without candidates.");
  }
  onMain([](DatabaseBootstrap& self) { self.finishUpgrade(); });
}

bool DatabaseBootstrap::migrateIfOld() {
  const auto database = repository_.database();
  const auto rows = database->query("PRAGMA user_version;");
  const std::int64_t version = rows.empty() ? 0 : rows.front().integer("user_version").value_or(0);
  if (version > kCurrentAbove) {
    logger_.info("✅ Database version is already latest (" + std::to_string(version) + "), skipping migration cycle.");
    return true;
  }
  logger_.info("🔄 Database version (" + std::to_string(version) + ") is older than latest (" +
               std::to_string(DatabaseMigrator::kLatestVersion) + "), starting migration...");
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
    logger_.error("⚠️ Could not locate patch database (keyboard.db) in any bundle.");
  }
  options_.migrate(dbPath, patch, [this](double fraction) { reportProgress(fraction); });
  return repository_.openDatabase(false);
}

bool DatabaseBootstrap::recover(const std::string& dbPath, const std::string& reason) {
  logLine("[DatabaseBootstrap] The lexicon database " + dbPath + " " + reason + ".");
  // Without the bundle's copy there is nothing to put in its place: the
  // user's file stays where it is.
  if (!options_.patchDatabasePath()) {
    logLine("[DatabaseBootstrap] No copy of the database in the bundle; the file is left as it is.");
    return false;
  }
  repository_.database()->close();
  repository_.setReady(false);
  const auto aside = DatabaseRecovery::moveAside(dbPath, DatabaseRecovery::timestamp());
  if (!aside) {
    logLine("[DatabaseBootstrap] The damaged database could not be moved aside; it is left as it is.");
    return repository_.openDatabase(false);
  }
  if (!repository_.openDatabase(true)) {
    logLine("[DatabaseBootstrap] The bundle's database could not be copied into place.");
    return false;
  }
  DatabaseRecoveryReport report{reason, *aside, {}};
  report.carried = DatabaseRecovery::carryOverLearntRows(*aside, repository_.database()->dbPath());
  logLine("[DatabaseBootstrap] The damaged database was moved to " + *aside +
          " and replaced by the bundle's copy; " + std::to_string(report.carried.words) + " learnt words and " +
          std::to_string(report.carried.counts) + " usage counts were carried over.");
  onMain([report](DatabaseBootstrap& self) {
    if (self.recoveryHandler_) {
      self.recoveryHandler_(report);
    } else {
      self.unreportedRecovery_ = report;
    }
  });
  return true;
}

void DatabaseBootstrap::setRecoveryHandler(std::function<void(const DatabaseRecoveryReport&)> handler) {
  recoveryHandler_ = std::move(handler);
  if (recoveryHandler_ && unreportedRecovery_) recoveryHandler_(*std::exchange(unreportedRecovery_, std::nullopt));
}

void DatabaseBootstrap::reportProgress(double fraction) {
  onMain([fraction](DatabaseBootstrap& self) { self.progress_ = fraction * kMigratorSpan + kStartProgress; });
}

void DatabaseBootstrap::beginUpgrade() {
  isUpgrading_ = true;
  progress_ = kStartProgress;
}

void DatabaseBootstrap::finishUpgrade() {
  if (!isUpgrading_.get()) return;
  progress_ = kEndProgress;
  mainQueue_.postAfter(kIdleDelay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->isUpgrading_ = false;
  });
}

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
  if (auto path = migration::fileInPluginBundle(plugins->front(), "keyboard", "db")) return path->string();
  return std::nullopt;
}

}  // namespace mivela
