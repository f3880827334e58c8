// The program's model store, wired once per process on first use (main
// thread): the shared model folder and settings, and the shared model
// manager, which it unloads when the chosen model goes.

#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/LocalLLMModelStore.h"
#include "mivela/ai/ModelProbe.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"

namespace mivela {

const std::shared_ptr<LocalLLMModelStore>& LocalLLMModelStore::shared() {
  static const auto* store = new std::shared_ptr<LocalLLMModelStore>(create({
      .modelDirectory = sharedModelDirectory(),
      .sharedDefaults = SharedUserDefaults::shared().userDefaultsPointer(),
      .http = &HttpClient::shared(),
      .mainQueue = &MainQueue::shared(),
      .announceSettingsChanged = [] { DarwinNotificationHelper::shared().post(DarwinNotificationHelper::kSettingsChanged); },
      .unloadModel = [] { LocalLLMManager::shared()->unload(); },
      .probe = std::make_shared<const ModelProbe>(),
  }));
  return *store;
}

}  // namespace mivela
