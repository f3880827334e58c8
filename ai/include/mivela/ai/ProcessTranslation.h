#pragma once
// The input method's translation wiring over the process-wide instances: the
// translation service that the composition model owns, and the hidden host
// of the system translator. Main thread.

#include <memory>

namespace mivela {

class LiveTranslationIntegrationService;
class LocalTranslationModel;

// Over the shared settings, configuration stores, cloud client and bridge.
std::shared_ptr<LiveTranslationIntegrationService> makeProcessTranslationService();
// Makes the host of the system translation task on the first call and keeps
// it for the process. `localModel` is the local route of the system
// translator; null: every system translation fails as unavailable.
void startSystemTranslationBridge(std::shared_ptr<LocalTranslationModel> localModel);

}  // namespace mivela
