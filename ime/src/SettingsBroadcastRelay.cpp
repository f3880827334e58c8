/*
 * Reacts to the settings-changed notification by reloading the settings and telling the rest of
 * the process about it. A notification does not reload directly: it schedules one job on the main
 * queue, and that job refreshes the shared defaults, reloads the settings model, posts the two
 * in-process notices and checks the local model choice. Callbacks hold weak references, so a
 * pending job does nothing once the relay is gone.
 */
#include "mivela/ime/SettingsBroadcastRelay.h"

#include <stdexcept>
#include <utility>

#include "mivela/ai/LiveTranslationIntegrationService.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/LocalLLMModelStore.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

// Runs inside the initializer list, so a null service throws before the next member reads
// sharedDefaults. unloadLocalModel is not checked here because it is optional.
SettingsBroadcastRelayServices required(SettingsBroadcastRelayServices services) {
  if (!services.darwin || !services.center || !services.sharedDefaults || !services.settings || !services.mainQueue) {
    throw std::invalid_argument(
        "the settings relay needs the notifier, the notification center, the shared defaults, the settings model and "
        "the main queue");
  }
  return services;
}

}  // namespace

// The model choice at construction is the baseline, so a first notification that leaves it
// unchanged unloads nothing. This needs services_ to be declared before lastKnownLocalLLMModel_.
SettingsBroadcastRelay::SettingsBroadcastRelay(SettingsBroadcastRelayServices services)
    : services_(required(std::move(services))),
      lastKnownLocalLLMModel_(services_.sharedDefaults->stringForKey(kLocalLLMModelKey)) {}

std::shared_ptr<SettingsBroadcastRelay> SettingsBroadcastRelay::create(SettingsBroadcastRelayServices services) {
  return std::shared_ptr<SettingsBroadcastRelay>(new SettingsBroadcastRelay(std::move(services)));
}

SettingsBroadcastRelay::~SettingsBroadcastRelay() {
  if (token_) services_.center->removeObserver(token_);
}

void SettingsBroadcastRelay::start() {
  // A second start() would otherwise register another observer and lose the first token.
  if (token_) return;
  std::weak_ptr<SettingsBroadcastRelay> weak = weak_from_this();
  token_ = services_.darwin->observe(std::string(DarwinNotificationHelper::kSettingsChanged),
                                     [weak](const Notification&) {
                                       if (auto self = weak.lock()) self->scheduleReload();
                                     });
}

void SettingsBroadcastRelay::scheduleReload() {
  // Three notifications arriving before the queue runs give one reload: the first sets the flag
  // and the other two return here.
  if (std::exchange(reloadScheduled_, true)) return;
  services_.mainQueue->post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the work, so a notification that arrives during the reload schedules another
    // one instead of being lost.
    self->reloadScheduled_ = false;
    self->handleSettingsChanged();
  });
}

void SettingsBroadcastRelay::handleSettingsChanged() {
  // Comes first so that both the reload and the later model check read refreshed defaults.
  services_.sharedDefaults->synchronize();
  services_.settings->reload();
  // The translation service re-reads its languages (the target may have
  // changed) before the settings notice goes out.
  services_.center->post(std::string(LiveTranslationIntegrationService::kSettingsDidChange));
  services_.center->post(std::string(KeyboardSettingsStore::kSettingsDidChange));
  reloadLocalModelIfChanged();
  logLine(kReloadedLine);
}

void SettingsBroadcastRelay::reloadLocalModelIfChanged() {
  auto current = services_.sharedDefaults->stringForKey(kLocalLLMModelKey);
  if (current == lastKnownLocalLLMModel_) return;
  lastKnownLocalLLMModel_ = std::move(current);
  if (services_.unloadLocalModel) {
    services_.unloadLocalModel();
  } else {
    Logger("SettingsBroadcastRelay").info("local model choice changed; no local model in this build");
  }
}

}  // namespace mivela
