#include "mivela/ai/ProcessTranslation.h"

#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/ai/LiveTranslationIntegrationService.h"
#include "mivela/ai/LocalModelTranslationEngine.h"
#include "mivela/ai/LocalTranslationModel.h"
#include "mivela/ai/TranslationServiceView.h"
#include "mivela/ai/TranslationServiceViewModel.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/core/TranslationConfigStorage.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {

std::shared_ptr<LiveTranslationIntegrationService> makeProcessTranslationService() {
  auto service = LiveTranslationIntegrationService::create({
      .defaults = SharedUserDefaults::shared().userDefaultsPointer(),
      .mainQueue = &MainQueue::shared(),
      .cloud = &CustomTranslationManager::shared(),
      .loadConfig = [] { return TranslationConfigStorage::shared().load(); },
      .center = &NotificationCenter::shared(),
      .sharedDefaults = &SharedUserDefaults::shared(),
      .aiHasKey = [] { return !AIConfigStorage::shared().loadConfig().apiKey.empty(); },
      // The chat-completion client's translation plugs in here; until then
      // no AI supplement is requested.
      .aiTranslate = nullptr,
  });
  service->setTranslationViewModel(TranslationServiceViewModel::shared());
  return service;
}

void startSystemTranslationBridge(std::shared_ptr<LocalTranslationModel> localModel) {
  static TranslationServiceView* view = nullptr;
  if (view) return;
  view = new TranslationServiceView(
      TranslationServiceViewModel::shared(),
      std::make_shared<LocalModelTranslationEngine>(std::move(localModel), MainQueue::shared()));
}

}  // namespace mivela
