#include "mivela/lexicon/ProcessLexicon.h"

#include <stdexcept>
#include <string>

#include "mivela/core/AppGroupsManager.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/lexicon/DatabaseBootstrap.h"
#include "mivela/lexicon/DatabaseMigrator.h"
#include "mivela/lexicon/LexiconSyncFolder.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/PreferredLanguages.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

void requireAll(const ProcessLexiconServices& services, const char* what) {
  if (!services.appGroups || !services.defaults || !services.mainQueue) {
    throw std::invalid_argument(std::string(what) +
                                " needs the App Group container, the shared defaults and the main queue");
  }
}

}  // namespace

ProcessLexicon makeProcessLexicon(const ProcessLexiconServices& services) {
  requireAll(services, "the lexicon");
  AppGroupsManager& appGroups = *services.appGroups;
  const std::shared_ptr<UserDefaults> defaults = services.defaults;
  // Never destroyed: work on other threads may use them until the process
  // ends. The engine is set before anyone can delete a word.
  auto* engine = new std::shared_ptr<iCloudSyncManager>();
  // The background connection sets the (atomic) readiness flag directly, so
  // making the repository never binds the main queue to a worker thread.
  auto* repository = new PinyinRepository(PinyinRepositoryOptions{
      .databasePath =
          [&appGroups](bool forceCopy) {
            const auto resolved = appGroups.databasePath("keyboard.db", "keyboard", forceCopy);
            return ResolvedDatabasePath{.path = resolved.path, .copied = resolved.copied};
          },
      .storedChineseOutputMode = [defaults]() -> std::optional<std::int64_t> {
        if (!defaults->objectForKey("chineseOutputMode")) return std::nullopt;
        return defaults->integerForKey("chineseOutputMode");
      },
      .preferredLanguages = [] { return preferredLanguages(); },
      .clock = Clock::system(),
      .connectInBackground = true,
      .mainQueue = nullptr,
      // Read from the shared defaults at every deletion, so a switch made in
      // the other program counts at once.
      .isCloudSyncEnabled = [defaults] { return defaults->boolForKey(KeyboardSettingsKeys::isCloudSyncEnabled); },
      // The engine is reached only when a word is deleted with sync on; it
      // works on this repository's connection.
      .pushDeletedWord =
          [engine](const std::string& table, std::int64_t id, std::function<void(bool)> completion) {
            (*engine)->pushRecordNow(table, id, std::move(completion));
          },
  });
  *engine = iCloudSyncManager::create(iCloudSyncManagerOptions{
      .store = LexiconSyncFolder::recordStore(defaults),
      .repository = repository,
      .defaults = defaults,
      .clock = Clock::system(),
      .mainQueue = services.mainQueue,
  });
  return {.repository = *repository, .cloudSync = **engine};
}

DatabaseBootstrap& makeProcessDatabaseBootstrap(PinyinRepository& repository, const ProcessLexiconServices& services) {
  requireAll(services, "the bootstrap");
  AppGroupsManager& appGroups = *services.appGroups;
  // Never destroyed: the bootstrap's queue may still be running when the
  // process ends.
  auto* migrator = new DatabaseMigrator();
  auto* bootstrap = new std::shared_ptr<DatabaseBootstrap>(DatabaseBootstrap::create(
      repository, DatabaseBootstrapOptions{
                      .migrate = [migrator](const std::string& dbPath, const std::optional<std::string>& patchPath,
                                            const DatabaseMigrator::Progress& progress) {
                        migrator->migrate(dbPath, patchPath, progress);
                      },
                      .defaults = services.defaults,
                      .mainQueue = services.mainQueue,
                      .userDatabasePath = [&appGroups]() -> std::optional<std::string> {
                        const auto base = appGroups.storageBaseURL();
                        if (!base) return std::nullopt;
                        return (*base / "Database" / "keyboard.db").string();
                      }}));
  return **bootstrap;
}

}  // namespace mivela
