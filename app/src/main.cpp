// Entry of the host settings application. The desktop starts it with a
// settings address ("mivelakeyboard://settings?tab=..."), which a running
// host takes over.

#include <QApplication>

#include <memory>
#include <string>

#include "mivela/ai/CloudAIQuickPinyinManager.h"
#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/PassageExplainer.h"
#include "mivela/app/AppUpdating.h"
#include "mivela/app/HostApplication.h"
#include "mivela/app/SettingsURL.h"
#include "mivela/app/StudyPageMakers.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/AppGroupsManager.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/Localization.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/core/SpeechConfigStorage.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/core/TranslationConfigStorage.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/install/AppUpdateService.h"
#include "mivela/install/IMEInstallService.h"
#include "mivela/lexicon/LexiconCloudSyncTrigger.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/VocabularyStore.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/QtMainQueueDriver.h"
#include "mivela/platform/QtPasteboard.h"
#include "mivela/platform/Workspace.h"
#include "mivela/speech/AudioOutput.h"
#include "mivela/speech/CustomSpeechManager.h"
#include "mivela/speech/CustomTTSManager.h"
#include "mivela/speech/SpeechAudioPlayerManager.h"

int main(int argc, char** argv) {
  using namespace mivela;
  // Started by the previous version after an update: that host ends first,
  // so that this one does not hand its address over to it.
  if (const auto previous = AppUpdateService::relaunchedAfter(argc, argv)) {
    AppUpdateService::waitForProcessToEnd(*previous);
  }
  QApplication application(argc, argv);
  installQtMainQueueDriver(MainQueue::shared());

  // The address the desktop passed, if any.
  std::string url;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with(std::string(kSettingsURLScheme) + ":")) url = argument;
  }
  const auto socket = HostApplication::defaultSocketPath();
  if (socket && HostApplication::forwardToRunningInstance(url, *socket)) return 0;

  // Switching cloud sync on in the settings starts a sync of the lexicon.
  auto cloudSync = std::make_shared<LexiconCloudSyncTrigger>(iCloudSyncManager::shared());
  KeyboardSettingsStore::shared().setCloudSyncTrigger(cloudSync);
  // The composition model (typing previews) asks the chat provider for the
  // AI quick-pinyin candidate.
  KeyViewModel::setSharedAIQuickPinyinManager(CloudAIQuickPinyinManager::shared());

  // The self-update of this program, configured by its bundle's deployment.
  const auto& bundle = Bundle::main().bundlePath();
  auto updates = std::make_shared<AppUpdateService>(HttpClient::shared(), MainQueue::shared(),
                                                    UpdateDeployment::ofBundle(bundle), bundle);
  // What the pages share: the system clipboard, the pronunciation player of
  // the views and the desktop's address handlers.
  const auto pasteboard = std::make_shared<QtPasteboard>();
  const std::shared_ptr<AudioPlayerManager> player(&SpeechAudioPlayerManager::shared(), [](AudioPlayerManager*) {});
  const auto workspace = std::make_shared<Workspace>();
  // Sentence study: the runner of the analysis pages and better translations
  // that the lookup sheets open; it outlives every page.
  const auto explainer = std::make_shared<const PassageExplainer>(
      PassageExplainerServices{.sharedDefaults = SharedUserDefaults::shared().userDefaultsPointer(),
                               .loadConfig = [] { return AIConfigStorage::shared().loadConfig(); },
                               .chat = &CustomAPIManager::shared(),
                               .localModel = LocalLLMManager::shared()});
  const StudyPageMakers study = makeStudyPageMakers(explainer);
  ContentViewServices services{
      .defaults = SharedUserDefaults::shared().userDefaultsPointer(),
      .installation = makeInputMethodInstallation(),
      .updating = makeAppUpdating(updates),
      .seeder = SharedDatabaseSeeder(AppGroupsManager::containerURL(),
                                     IMEInstallService::defaultPlaces().carriedBundle / "Contents/Resources/keyboard.db"),
      .makeSettings =
          [cloudSync] {
            return std::make_unique<KeyboardSettingsStore>(
                InputMode::chinesePreview,
                KeyboardSettingsStoreServices{.defaults = SharedUserDefaults::shared().userDefaultsPointer(),
                                              .center = &NotificationCenter::shared(),
                                              .darwin = &DarwinNotificationHelper::shared(),
                                              .mainQueue = &MainQueue::shared(),
                                              .cloudSync = cloudSync});
          },
      // The process's lexicon lives as long as the process.
      .pages = {.lexicon =
                    [] {
                      return std::shared_ptr<PinyinRepository>(&PinyinRepository::shared(),
                                                               [](PinyinRepository*) {});
                    },
                // The lexicon page's clipboard history reads the system clipboard.
                .makeVocabularyStore =
                    [pasteboard](std::shared_ptr<PinyinRepository> repository) {
                      return std::make_unique<VocabularyStore>(VocabularyStore::Collaborators{
                          .repository = std::move(repository),
                          .defaults = SharedUserDefaults::shared().userDefaultsPointer(),
                          .pasteboard = pasteboard,
                          .mainQueue = &MainQueue::shared(),
                          .clock = Clock::system(),
                          .localizedString = [](std::string_view key) { return localizedString(key); },
                      });
                    },
                // The lookup sheets of the history page and the pages they open.
                .wordHistory =
                    [pasteboard, player, workspace, study](std::shared_ptr<PinyinRepository> repository) {
                      const WordLookupSheet::Services lookup{.repository = repository,
                                                             .player = player,
                                                             .pasteboard = pasteboard,
                                                             .workspace = workspace,
                                                             .clock = Clock::system(),
                                                             .openAnalysis = nullptr,
                                                             .openBetterTranslation = study.betterTranslation};
                      return WordHistoryView::Services{.repository = repository,
                                                       .clock = Clock::system(),
                                                       .player = player,
                                                       .pasteboard = pasteboard,
                                                       .makeLookup = WordLookupSheet::factory(lookup, study.analysisPage)};
                    },
                .translationEditor = {.storage = &TranslationConfigStorage::shared(),
                                      .translator = &CustomTranslationManager::shared(),
                                      .center = &NotificationCenter::shared()},
                .speechEditor = {.storage = &SpeechConfigStorage::shared(),
                                 .recognizer = &CustomSpeechManager::shared(),
                                 .center = &NotificationCenter::shared(),
                                 .workspace = workspace.get()},
                .ttsEditor = {.storage = &TTSConfigStorage::shared(),
                              .synthesizer = &CustomTTSManager::shared(),
                              .center = &NotificationCenter::shared(),
                              .audioOutput = [] { return AudioOutput::makeDefault(); }}},
  };
  HostApplication host(std::move(services), url.empty() ? std::nullopt : settingsTabForURL(url));
  if (socket && !host.listen(*socket) && HostApplication::isServed(*socket)) {
    // Another host took the socket after this one first tried it, or was
    // too busy to answer then: it gets the address once more, and this
    // host ends either way rather than open a second window.
    if (HostApplication::forwardToRunningInstance(url, *socket)) return 0;
    logLine("mivelakeyboard: another host serves " + socket->string() + " but did not take the address");
    return 1;
  }
  host.window().resize(1000, 800);
  host.activate();
  return QApplication::exec();
}
