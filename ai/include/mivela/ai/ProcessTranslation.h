#pragma once
// The input method's translation wiring over the process-wide instances: the
// translation service that the composition model owns, and the bridge to the
// system translator. Main thread.

#include <memory>

namespace mivela {

class LiveTranslationIntegrationService;

// Over the shared settings, configuration stores, cloud client and bridge.
std::shared_ptr<LiveTranslationIntegrationService> makeProcessTranslationService();
// Makes the bridge to the system translator (the local model here) on the
// first call; it lives for the process.
void startSystemTranslationBridge();

}  // namespace mivela
