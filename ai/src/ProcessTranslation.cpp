/*
 * Wires the process-wide translation service to the shared singletons for settings, the main
 * queue, cloud translation and notifications. Configurations are fetched through callbacks when
 * they are needed and not captured once at creation. The AI supplement passes its result on as an
 * optional string.
 */
#include "mivela/ai/ProcessTranslation.h"

#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/ai/LiveTranslationIntegrationService.h"
#include "mivela/ai/TranslationServiceViewModel.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/core/TranslationConfigStorage.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {

// Each call creates another service, though all of them work on the same shared objects. The view
// model is attached after creation and before the caller gets the service.
std::shared_ptr<LiveTranslationIntegrationService> makeProcessTranslationService() {
  auto service = LiveTranslationIntegrationService::create({
      .defaults = SharedUserDefaults::shared().userDefaultsPointer(),
      .mainQueue = &MainQueue::shared(),
      .cloud = &CustomTranslationManager::shared(),
      .loadConfig = [] { return TranslationConfigStorage::shared().load(); },
      .center = &NotificationCenter::shared(),
      .sharedDefaults = &SharedUserDefaults::shared(),
      .aiHasKey = [] { return !AIConfigStorage::shared().loadConfig().apiKey.empty(); },
      .aiTranslate =
          [](const std::string& text, const std::string& source, const std::string& target,
             std::function<void(std::optional<std::string>)> completion) {
            // The chat client answers from the local model or the cloud
            // provider; an error ends the supplement silently.
            CustomAPIManager::shared().translate(
                AIConfigStorage::shared().loadConfig(), text, source, target,
                [completion = std::move(completion)](AIResult<std::string> result) { completion(result.value); });
          },
  });
  service->setTranslationViewModel(TranslationServiceViewModel::shared());
  return service;
}

// The returned object is ignored; the call only reaches the shared view model, the same one that
// the service above is given.
void startSystemTranslationBridge() { TranslationServiceViewModel::shared(); }

}  // namespace mivela
