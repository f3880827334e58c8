// The input-method process's wiring of the controllers' context to the
// process-wide instances.

#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/LiveTranslationIntegrationService.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/ime/AIPanel.h"
#include "mivela/ime/DesktopNotification.h"
#include "mivela/ai/ProcessTranslation.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/ime/EngineTipAlert.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaInstaller.h"
#include "mivela/ime/SettingsBroadcastRelay.h"
#include "mivela/ime/views/CandidatePanels.h"
#include "mivela/lexicon/DatabaseBootstrap.h"
#include "mivela/lexicon/LexiconCloudSyncTrigger.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/Workspace.h"
#include "mivela/speech/InterpretationCandidateSpeaker.h"
#include "mivela/speech/InterpretationSpeaker.h"
#include "mivela/speech/SpeechAudioPlayerManager.h"

namespace mivela {

// Collects the process-wide instances and callbacks in one services struct, builds the context
// from it and then points the database handlers at that context. Controllers start the database
// through startDatabaseBootstrap, which they reach through the returned context, so both handlers
// are in place before a controller can start it.
std::shared_ptr<IMEControllerContext> IMEControllerContext::forProcess() {
  IMEControllerServices services;
  // The composition model owns the translation service: it must be there
  // before the model is made.
  KeyViewModel::setSharedTranslationService(makeProcessTranslationService());
  services.viewModel = KeyViewModel::shared();
  // One speech router for the composition model and the controllers.
  services.speaker = std::make_shared<InterpretationCandidateSpeaker>(InterpretationSpeaker::shared());
  services.viewModel->setSpeaker(services.speaker);
  // The translation card's speak buttons.
  services.audioPlayer = &SpeechAudioPlayerManager::shared();
  services.settings = &KeyboardSettingsStore::shared();
  services.center = &NotificationCenter::shared();
  services.sharedDefaults = &SharedUserDefaults::shared();
  services.mainQueue = &MainQueue::shared();
  // Stored here, not run: create() calls it for each controller, so start() is called again with
  // every further controller.
  services.startDatabaseBootstrap = [] { DatabaseBootstrap::shared().start(); };
  services.startSettingsRelay = [] { SettingsBroadcastRelay::shared()->start(); };
  // One trigger serves both sides: the settings store receives it on the next line, and
  // controllers call it when a session ends.
  services.cloudSync = std::make_shared<LexiconCloudSyncTrigger>(iCloudSyncManager::shared());
  KeyboardSettingsStore::shared().setCloudSyncTrigger(services.cloudSync);
  services.engineTips = std::make_shared<EngineTipAlert>();
  services.openURL = [](const std::string& url) { return Workspace().open(url); };
  services.hasURLHandler = [](const std::string& scheme) {
    const Workspace workspace;
    // Without the query program nothing can be told: the opener decides.
    if (Workspace::findExecutable(workspace.programs().mimeQuery).empty()) return true;
    return workspace.hasHandler(scheme);
  };
  services.registerInputMethod = [] { MivelaInstaller().registerBundle(); };
  services.makePanels = [] { return makeCandidatePanels(); };
  services.notifyDesktop = [](const std::string& title, const std::string& body) {
    postDesktopNotification(title, body);
  };
  services.createTranslationBridge = [] { startSystemTranslationBridge(); };
  // The controller owns its AI route, so the panel receives a weak pointer; a shared one would
  // form a cycle and neither would be freed.
  services.makeAIPanel = [](std::weak_ptr<MivelaIMEController> controller) -> std::shared_ptr<AIPanelRoute> {
    // The settings are handed over as functions that read the stores when called, so the panel
    // gets the present values and need not be rebuilt after a change.
    return std::make_shared<AIPanel>(
        std::move(controller),
        AIPanelServices{
            .api = &CustomAPIManager::shared(),
            .loadConfig = [] { return AIConfigStorage::shared().loadConfig(); },
            .useLocalModelForAI =
                [] { return SharedUserDefaults::shared().userDefaults().boolForKey(CustomAPIManager::kUseLocalModelKey); },
            .isAutoGrammarEnabled = [] { return KeyboardSettingsStore::shared().isAutoGrammarEnabled.get(); },
            .pasteboardText = []() -> std::optional<std::string> {
              const QClipboard* clipboard = QGuiApplication::clipboard();
              if (!clipboard) return std::nullopt;
              // A clipboard without text yields an empty string here; nullopt is kept for the case
              // of no clipboard object.
              return clipboard->text().toStdString();
            },
            .printLine = nullptr,
        });
  };
  services.exitProcess = [] {
    // Other threads keep running: end without running static destructors.
    std::fflush(nullptr);
    // _Exit skips atexit handlers and need not write out stdio buffers, so the flush has to come
    // first or buffered output could be lost.
    std::_Exit(0);
  };
  // services is moved from here on; everything below works on the context or on process-wide
  // instances.
  auto context = std::make_shared<IMEControllerContext>(std::move(services));
  // A recovery of the lexicon database is told to the user once, by the
  // context that lives while the process serves.
  std::weak_ptr<IMEControllerContext> weak = context;
  // The bootstrap instance is process-wide and keeps this handler, so it captures a weak pointer:
  // a shared one could hold the context for the rest of the process. Once the context is gone, a
  // report is dropped.
  DatabaseBootstrap::shared().setRecoveryHandler([weak](const DatabaseRecoveryReport& report) {
    if (auto self = weak.lock()) self->reportDatabaseRecovery(report.movedTo);
  });
  DatabaseBootstrap::shared().setUnavailableHandler([weak](const std::string&) {
    if (auto self = weak.lock()) self->reportDatabaseUnavailable();
  });
  return context;
}

}  // namespace mivela
