#include "mivela/core/AppGroupsManager.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/PreferredLanguages.h"

namespace mivela {

PinyinRepository& PinyinRepository::shared() {
  // Never destroyed: work on other threads may use it until the process ends.
  // The background connection sets the (atomic) readiness flag directly, so
  // creating the instance never binds the main queue to a worker thread.
  static auto* instance = new PinyinRepository(PinyinRepositoryOptions{
      .databasePath =
          [](bool forceCopy) {
            const auto resolved = AppGroupsManager::shared().databasePath("keyboard.db", "keyboard", forceCopy);
            return ResolvedDatabasePath{.path = resolved.path, .copied = resolved.copied};
          },
      .storedChineseOutputMode = []() -> std::optional<std::int64_t> {
        const auto& defaults = SharedUserDefaults::shared().userDefaults();
        if (!defaults.objectForKey("chineseOutputMode")) return std::nullopt;
        return defaults.integerForKey("chineseOutputMode");
      },
      .preferredLanguages = [] { return preferredLanguages(); },
      .clock = Clock::system(),
      .connectInBackground = true,
      .mainQueue = nullptr,
      // Read from the shared defaults at every deletion, so a switch made in
      // the other program counts at once.
      .isCloudSyncEnabled =
          [] { return SharedUserDefaults::shared().userDefaults().boolForKey(KeyboardSettingsKeys::isCloudSyncEnabled); },
      // The engine is reached only when a word is deleted with sync on; it
      // works on this repository's connection.
      .pushDeletedWord =
          [](const std::string& table, std::int64_t id, std::function<void(bool)> completion) {
            iCloudSyncManager::shared().pushRecordNow(table, id, std::move(completion));
          },
  });
  return *instance;
}

}  // namespace mivela
