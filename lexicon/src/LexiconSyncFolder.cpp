/*
 * Decides which folder holds the synced records and supplies the record store for it. The choice
 * lives in the user defaults, and the function returned by recordStore reads it again at each
 * call. A folder set through choose therefore takes effect at the next request for a store.
 */
#include "mivela/lexicon/LexiconSyncFolder.h"

#include <mutex>
#include <string>

#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/CloudRecordStore.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

namespace fs = std::filesystem;

fs::path LexiconSyncFolder::current(const UserDefaults& defaults) {
  const auto configured = defaults.stringForKey(iCloudSyncManager::kStoreFolderKey);
  if (configured && !configured->empty()) return fs::absolute(fs::path(*configured));
  return fs::absolute(CloudRecordStore::defaultFolder(iCloudSyncManager::kContainerIdentifier));
}

void LexiconSyncFolder::choose(UserDefaults& defaults, const fs::path& folder) {
  // Has to be read before the new folder is written below, or the old one could no longer be
  // noted.
  const fs::path previous = current(defaults);
  // An anchor reached before the engine noted its folder belongs to the
  // folder used until now: noted here, the engine sees the change.
  if (defaults.integerForKey(iCloudSyncManager::lastSyncKey) > 0 &&
      !defaults.stringForKey(iCloudSyncManager::kAnchorFolderKey)) {
    defaults.set(iCloudSyncManager::kAnchorFolderKey, PropertyValue(previous.string()));
  }
  defaults.set(iCloudSyncManager::kStoreFolderKey, PropertyValue(fs::absolute(folder).lexically_normal().string()));
  defaults.synchronize();
}

std::function<std::shared_ptr<CloudRecordStore>()> LexiconSyncFolder::recordStore(
    std::shared_ptr<UserDefaults> defaults, fs::path stateRoot) {
  // Held through a shared pointer because std::function needs a copyable callable and a mutex
  // cannot be copied; copies of the function thus share one store.
  struct Current {
    std::mutex mutex;
    std::shared_ptr<CloudRecordStore> store;
  };
  return [defaults = std::move(defaults), stateRoot = std::move(stateRoot), current = std::make_shared<Current>()] {
    const fs::path folder = LexiconSyncFolder::current(*defaults);
    std::lock_guard lock(current->mutex);
    if (!current->store || current->store->folder() != folder) {
      CloudRecordStoreOptions options{.folder = folder};
      // The state path is derived from the folder, so it changes along with it.
      if (!stateRoot.empty()) options.stateFolder = stateRoot / iCloudSyncManager::recordName(folder.string());
      current->store = CloudRecordStore::create(std::move(options));
    }
    return current->store;
  };
}

}  // namespace mivela
