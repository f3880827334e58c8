#include "process/InputMethodProcess.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "mivela/ai/AIExpressionManager.h"
#include "mivela/ai/CloudAIQuickPinyinManager.h"
#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/ai/LiveTranslationIntegrationService.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/ModelProbe.h"
#include "mivela/ai/TranslationServiceViewModel.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/AppGroupsManager.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/DefaultsPinyinSettingsStorage.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/core/SpeechConfigStorage.h"
#include "mivela/core/SpeechRate.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/core/TranslationConfigStorage.h"
#include "mivela/engine/AIQuickPinyin.h"
#include "mivela/engine/EnglishSegmenter.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/LexiconKeyViewModel.h"
#include "mivela/engine/views/QtTextMeasurer.h"
#include "mivela/ime/AIPanel.h"
#include "mivela/ime/AppDelegate.h"
#include "mivela/ime/BundleEntry.h"
#include "mivela/ime/DesktopNotification.h"
#include "mivela/ime/EngineTipAlert.h"
#include "mivela/ime/IBusInputMethod.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/ime/MivelaInstaller.h"
#include "mivela/ime/SettingsBroadcastRelay.h"
#include "mivela/ime/TranslationPanelController.h"
#include "mivela/ime/VoiceInputBinding.h"
#include "mivela/ime/WordDetailCoordinator.h"
#include "mivela/ime/views/CandidatePanels.h"
#include "mivela/ime/views/FloatingPanelRegistry.h"
#include "mivela/ime/views/QtScreenGeometry.h"
#include "mivela/lexicon/ChineseOutputMode.h"
#include "mivela/lexicon/DatabaseBootstrap.h"
#include "mivela/lexicon/LexiconCloudSyncTrigger.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/ProcessLexicon.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/pinyin/PinyinCorrectionEngine.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/HeapTuning.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/IBusComponentFile.h"
#include "mivela/platform/InputMethodServer.h"
#include "mivela/platform/Keychain.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/QtMainQueueDriver.h"
#include "mivela/platform/StandardPaths.h"
#include "mivela/platform/TerminationSignals.h"
#include "mivela/platform/Workspace.h"
#include "mivela/platform/WorkspaceQueue.h"
#include "mivela/speech/CustomSpeechManager.h"
#include "mivela/speech/CustomTTSManager.h"
#include "mivela/speech/InterpretationCandidateSpeaker.h"
#include "mivela/speech/InterpretationSpeaker.h"
#include "mivela/speech/KokoroModelDownloader.h"
#include "mivela/speech/KokoroTTS.h"
#include "mivela/speech/SherpaDictationEngine.h"
#include "mivela/speech/SpeechAudioPlayerManager.h"
#include "mivela/speech/SpeechOutputCollaborators.h"
#include "mivela/speech/SpeechTranscriberManager.h"
#include "mivela/speech/TTSAudioCache.h"
#include "mivela/speech/VoiceInputManager.h"

namespace mivela {
namespace {

// ---- desktop ----

// How the settings address is opened: with the desktop's handler, and where
// this input method is the copy carried inside a host bundle, by starting
// that host when the desktop cannot (no handler yet, no opener, a failed
// one). MIVELA_TEST_DESKTOP_QUERY_SECONDS lengthens the wait for the
// desktop's answer, for the tests that hold the answer back.
Workspace settingsWorkspace() {
  Workspace::Programs programs;
  if (const auto host = BundleEntry::hostExecutable(Bundle::main().bundlePath())) {
    programs.fallbackOpener = host->string();
  }
  if (const char* seconds = std::getenv("MIVELA_TEST_DESKTOP_QUERY_SECONDS"); seconds && *seconds) {
    programs.queryTimeLimit = std::chrono::seconds(std::atoi(seconds));
  }
  return Workspace(programs);
}

// ---- lexicon floor ----

// A recovery of the lexicon database is told to the user once, by the
// context that lives while the process serves.
void reportLexiconFaultsTo(DatabaseBootstrap& bootstrap, const std::shared_ptr<IMEControllerContext>& context) {
  std::weak_ptr<IMEControllerContext> weak = context;
  bootstrap.setRecoveryHandler([weak](const DatabaseRecoveryReport& report) {
    if (auto self = weak.lock()) self->reportDatabaseRecovery(report.movedTo);
  });
  bootstrap.setUnavailableHandler([weak](const std::string&) {
    if (auto self = weak.lock()) self->reportDatabaseUnavailable();
  });
}

// ---- ai floor ----

// The local model over the model folder in the shared storage, which exists
// before the first load.
std::shared_ptr<LocalLLMManager> makeLocalModel(MainQueue& mainQueue, SharedUserDefaults& defaults) {
  return LocalLLMManager::create({
      .sharedDefaults = defaults.userDefaultsPointer(),
      .modelDirectory = local_model::makeFolder(AppGroupsManager::shared().storageBaseURL()),
      .mainQueue = &mainQueue,
      .contextSize = 4096,
      .probe = std::make_shared<const ModelProbe>(),
  });
}

// "TranslationEngineFailed" for the translators' failures.
std::function<void(std::string)> translationFailureReport(MainQueue& mainQueue, NotificationCenter& center) {
  return [&mainQueue, &center](std::string reason) {
    SharedUserDefaults::postTranslationEngineFailed(std::move(reason), mainQueue, center);
  };
}

// The bridge to the system translator (the local model here).
std::shared_ptr<TranslationServiceViewModel> makeSystemTranslation(MainQueue& mainQueue, NotificationCenter& center,
                                                                   SharedUserDefaults& defaults,
                                                                   std::shared_ptr<LocalLLMManager> localModel) {
  return TranslationServiceViewModel::create({
      .mainQueue = &mainQueue,
      .engine = std::make_shared<LocalModelTranslationEngine>(defaults.userDefaultsPointer(), std::move(localModel)),
      .postEngineFailed = translationFailureReport(mainQueue, center),
  });
}

// The translation service that the composition model owns.
std::shared_ptr<LiveTranslationIntegrationService> makeTranslationService(
    MainQueue& mainQueue, NotificationCenter& center, SharedUserDefaults& defaults, CustomAPIManager& chat,
    CustomTranslationManager& cloud, const std::shared_ptr<TranslationServiceViewModel>& systemTranslation,
    TranslationConfigStorage& translationConfig, AIConfigStorage& aiConfig) {
  auto service = LiveTranslationIntegrationService::create({
      .defaults = defaults.userDefaultsPointer(),
      .mainQueue = &mainQueue,
      .cloud = &cloud,
      .loadConfig = [&translationConfig] { return translationConfig.load(); },
      .center = &center,
      .sharedDefaults = &defaults,
      .aiHasKey = [&aiConfig] { return !aiConfig.loadConfig().apiKey.empty(); },
      .aiTranslate =
          [&chat, &aiConfig](const std::string& text, const std::string& source, const std::string& target,
                             std::function<void(std::optional<std::string>)> completion) {
            // The chat client answers from the local model or the cloud
            // provider; an error ends the supplement silently.
            chat.translate(aiConfig.loadConfig(), text, source, target,
                           [completion = std::move(completion)](AIResult<std::string> result) {
                             completion(result.value);
                           });
          },
  });
  service->setTranslationViewModel(systemTranslation);
  return service;
}

std::shared_ptr<WordDetailCoordinator> makeWordDetails(MainQueue& mainQueue, SharedUserDefaults& defaults,
                                                       PinyinRepository& repository, AIExpressionManager& expressions,
                                                       AIConfigStorage& aiConfig) {
  return WordDetailCoordinator::create({
      .repository = &repository,
      .sharedDefaults = defaults.userDefaultsPointer(),
      .loadConfig = [&aiConfig] { return aiConfig.loadConfig(); },
      .expressions = &expressions,
      .mainQueue = &mainQueue,
  });
}

// ---- engine floor ----

// The composition model over the lexicon, the pinyin analysers and the
// settings; it asks the chat provider for the AI quick-pinyin candidate.
std::shared_ptr<KeyViewModel> makeCompositionModel(MainQueue& mainQueue, NotificationCenter& center,
                                                   SharedUserDefaults& defaults, KeyboardSettingsStore& settings,
                                                   PinyinRepository& repository, EnglishSegmenter& englishSegmenter,
                                                   std::shared_ptr<LiveTranslationIntegrationService> translation,
                                                   std::shared_ptr<DefaultsPinyinSettingsStorage> pinyinSettings,
                                                   AIConfigStorage& aiConfig) {
  // Corrections and fuzzy rules follow the settings.
  const auto& syllables = PinyinValidator::shared();
  auto correction = PinyinCorrectionEngine::create(syllables, std::move(pinyinSettings), &center);
  auto segmenter = PinyinSegmentValidator::create(syllables, correction, correction->settings(), &center);
  auto aiQuickPinyin = std::make_shared<AIQuickPinyin>(AIQuickPinyinOptions{
      .manager = std::make_shared<CloudAIQuickPinyinManager>(HttpClient::shared(), mainQueue),
      .loadConfig = [&aiConfig] { return aiConfig.loadConfig(); },
      .isTraditional = [&settings] { return *settings.chineseOutputMode == ChineseOutputMode::traditional; },
  });
  return makeLexiconKeyViewModel({
      .repository = &repository,
      .englishSegmenter = &englishSegmenter,
      .syllables = syllables,
      .segmentValidator = std::move(segmenter),
      .correctionEngine = std::move(correction),
      .englishFlags = englishSegmenter.flags(),
      .defaults = defaults.userDefaultsPointer(),
      .mainQueue = &mainQueue,
      .center = &center,
      .translationService = std::move(translation),
      .aiQuickPinyin = std::move(aiQuickPinyin),
  });
}

// ---- speech floor ----

// Where the voice and dictation models are installed: the shared storage.
std::filesystem::path speechModelStorage() {
  return AppGroupsManager::shared().storageBaseURL().value_or(StandardPaths::applicationSupport());
}

// What the speech router and the pronunciation player read aloud with.
SpeechOutputCollaborators speechOutputCollaborators(MainQueue& mainQueue, SharedUserDefaults& defaults,
                                                    CustomTTSManager& cloudVoice, TTSAudioCache& cache,
                                                    KokoroTTS& localVoice, TTSConfigStorage& ttsConfig) {
  return {
      .mainQueue = &mainQueue,
      .loadConfig = [&ttsConfig] { return ttsConfig.load(); },
      .rateMultiplier = [&defaults] { return speechRateMultiplier(defaults.userDefaults()); },
      .cloudVoice = &cloudVoice,
      .cache = &cache,
      .localVoice = &localVoice,
  };
}

// The dictation manager over the sherpa-onnx engine and the default capture
// input; capture is muted while the pronunciation player speaks.
std::shared_ptr<VoiceInputManager> makeVoiceInputManager(MainQueue& mainQueue, SharedUserDefaults& defaults,
                                                         PinyinRepository& repository, InterpretationSpeaker& router,
                                                         SpeechAudioPlayerManager& player,
                                                         SpeechConfigStorage& speechConfig) {
  // Kept for the life of the process, as the manager that uses them.
  const auto storage = speechModelStorage();
  auto* engine = new SherpaDictationEngine(SherpaDictationEngine::installedModelDirectory(storage), mainQueue);
  auto* assets = new SherpaDictationAssets(
      KokoroModelDownloaderOptions{.storageBase = storage, .http = &HttpClient::shared(), .mainQueue = &mainQueue});
  auto* transcriber = new SpeechTranscriberManager(
      *engine, *assets, mainQueue, defaults.userDefaultsPointer(),
      [&repository](std::int64_t limit) { return repository.topUserUnigrams(limit); });
  auto* cloud = new CustomSpeechManager(HttpClient::shared(), mainQueue);
  return VoiceInputManager::make({
      .mainQueue = &mainQueue,
      .defaults = defaults.userDefaultsPointer(),
      .transcriber = transcriber,
      .loadSpeechConfig = [&speechConfig] { return speechConfig.load(); },
      .transcribe =
          [cloud](const std::filesystem::path& file, const SpeechCustomConfig& config, std::string language,
                  CustomSpeechManager::Completion completion) {
            return cloud->transcribe(file, config, std::move(language), std::move(completion));
          },
      .bindSpeechOutput =
          [&router](std::function<void()> onStart, std::function<void()> onFinish) {
            router.onSpeakStart = std::move(onStart);
            router.onSpeakFinish = std::move(onFinish);
          },
      .stopSpeechOutput = [&router] { router.stop(); },
      .player = &player,
  });
}

// ---- controller floor ----

std::function<std::shared_ptr<AIPanelRoute>(std::weak_ptr<MivelaIMEController>)> aiPanelFactory(
    CustomAPIManager& chat, SharedUserDefaults& defaults, KeyboardSettingsStore& settings, AIConfigStorage& aiConfig,
    FloatingPanelRegistry& panelRegistry) {
  return [&chat, &defaults, &settings, &aiConfig,
          &panelRegistry](std::weak_ptr<MivelaIMEController> controller) -> std::shared_ptr<AIPanelRoute> {
    return std::make_shared<AIPanel>(
        std::move(controller),
        AIPanelServices{
            .api = &chat,
            .loadConfig = [&aiConfig] { return aiConfig.loadConfig(); },
            .useLocalModelForAI =
                [&defaults] { return defaults.userDefaults().boolForKey(CustomAPIManager::kUseLocalModelKey); },
            .isAutoGrammarEnabled = [&settings] { return settings.isAutoGrammarEnabled.get(); },
            .pasteboardText = []() -> std::optional<std::string> {
              const QClipboard* clipboard = QGuiApplication::clipboard();
              if (!clipboard) return std::nullopt;
              return clipboard->text().toStdString();
            },
            .printLine = nullptr,
            .panelRegistry = &panelRegistry,
        });
  };
}

// ---- the program around the root ----

QtMessageHandler previousQtMessageHandler = nullptr;

// Qt's log without the line that window systems without stacking (the
// offscreen and minimal platforms) print for every raise of a panel.
void filterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message == QLatin1String("This plugin does not support raise()")) return;
  if (previousQtMessageHandler) {
    previousQtMessageHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Where the panels are drawn when the user has not chosen (QT_QPA_PLATFORM):
// the desktop's display, else off screen. Without any display (a console,
// ssh) off screen from the start; with a display that cannot be opened (a
// session whose display is not up yet) Qt falls back to off screen instead
// of aborting. The display named, for the notice; empty without one.
std::string choosePlatform() {
  if (!environmentValue("QT_QPA_PLATFORM").empty()) return {};
  const std::string x11 = environmentValue("DISPLAY");
  const std::string wayland = environmentValue("WAYLAND_DISPLAY");
  if (x11.empty() && wayland.empty()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return {};
  }
  ::setenv("QT_QPA_PLATFORM", x11.empty() ? "wayland;offscreen" : "xcb;offscreen", 1);
  return x11.empty() ? "WAYLAND_DISPLAY=" + wayland : "DISPLAY=" + x11;
}

// A request to end (SIGTERM from "--quit" or the session, SIGINT, SIGHUP)
// ends the loop, so that the socket, its lock and the notification socket
// are removed on the way out.
std::unique_ptr<QSocketNotifier> endLoopOnTerminationRequests() {
  const int requests = termination_signals::install();
  if (requests < 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(requests, QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [requests] {
    char number = 0;
    while (::read(requests, &number, 1) == 1) {
    }
    logLine("MivelaKeyboard: asked to end (signal " + std::to_string(static_cast<int>(number)) + ")");
    QCoreApplication::exit(0);
  });
  return notifier;
}

}  // namespace

InputMethodLexicon InputMethodProcess::buildLexicon() {
  const ProcessLexiconServices services{.appGroups = &AppGroupsManager::shared(),
                                        .defaults = SharedUserDefaults::shared().userDefaultsPointer(),
                                        .mainQueue = &MainQueue::shared()};
  const ProcessLexicon lexicon = makeProcessLexicon(services);
  return {.repository = lexicon.repository,
          .cloudSync = lexicon.cloudSync,
          .bootstrap = makeProcessDatabaseBootstrap(lexicon.repository, services)};
}

InputMethodProcess::InputMethodProcess(InputMethodLexicon lexicon, InputMethodProcessOptions options)
    : mainQueue(MainQueue::shared()),
      center(NotificationCenter::shared()),
      sharedDefaults(SharedUserDefaults::shared()),
      darwin(DistributedNotificationCenter::shared(), center),
      settings(InputMode::chinese, KeyboardSettingsStoreServices{.defaults = sharedDefaults.userDefaultsPointer(),
                                                                 .center = &center,
                                                                 .darwin = &darwin,
                                                                 .mainQueue = &mainQueue}),
      // The provider configurations keep their keys in the keychain.
      configurations(sharedDefaults.userDefaultsPointer(), Keychain::shared()),
      repository(lexicon.repository),
      databaseBootstrap(lexicon.bootstrap),
      options_(options) {
  // Lexicon: switching cloud sync on starts a sync of the lexicon.
  cloudSync = std::make_shared<LexiconCloudSyncTrigger>(lexicon.cloudSync);
  settings.setCloudSyncTrigger(cloudSync);
  // AI: the composition model owns the translation service, which is there
  // before the model is made.
  localModel = makeLocalModel(mainQueue, sharedDefaults);
  chat = std::make_unique<CustomAPIManager>(CustomAPIManagerServices{
      .http = &HttpClient::shared(),
      .mainQueue = &mainQueue,
      .sharedDefaults = sharedDefaults.userDefaultsPointer(),
      .localModel = localModel,
      .providerOf = nullptr,
      .voicePrompt = [this] { return configurations.ai.voicePrompt(); },
  });
  cloudTranslation = std::make_unique<CustomTranslationManager>(
      CustomTranslationManagerServices{.http = &HttpClient::shared(),
                                       .mainQueue = &mainQueue,
                                       .postEngineFailed = translationFailureReport(mainQueue, center)});
  expressions = std::make_unique<AIExpressionManager>(AIExpressionManagerServices{
      .sharedDefaults = sharedDefaults.userDefaultsPointer(),
      .httpClient = &HttpClient::shared(),
      .mainQueue = &mainQueue,
      .localModel = localModel,
  });
  systemTranslation = makeSystemTranslation(mainQueue, center, sharedDefaults, localModel);
  translation =
      makeTranslationService(mainQueue, center, sharedDefaults, *chat, *cloudTranslation, systemTranslation,
                             configurations.translation, configurations.ai);
  wordDetails = makeWordDetails(mainQueue, sharedDefaults, repository, *expressions, configurations.ai);
  // Engine: the English switches are first read from the shared defaults.
  auto englishFlags = std::make_shared<EnglishSegmenterFlags>();
  EnglishSegmenter::loadFlags(sharedDefaults.userDefaults(), *englishFlags);
  englishSegmenter = std::make_unique<EnglishSegmenter>(std::move(englishFlags));
  englishSegmenter->observeAutoCapitalization(settings);
  viewModel = makeCompositionModel(mainQueue, center, sharedDefaults, settings, repository, *englishSegmenter,
                                   translation, configurations.pinyin, configurations.ai);
  // Speech: one router for the composition model and the controllers.
  cloudVoice = std::make_unique<CustomTTSManager>(HttpClient::shared(), mainQueue, Clock::system());
  speechCache = std::make_unique<TTSAudioCache>(TTSAudioCache::folderIn(AppGroupsManager::containerURL()));
  localVoice = KokoroTTS::make(
      {.defaults = sharedDefaults.userDefaultsPointer(),
       .mainQueue = &mainQueue,
       .modelDirectory = [storage = speechModelStorage()] { return KokoroTTS::defaultModelDirectory(storage); }});
  const auto speechOutput =
      speechOutputCollaborators(mainQueue, sharedDefaults, *cloudVoice, *speechCache, *localVoice,
                                configurations.tts);
  interpretationSpeaker = InterpretationSpeaker::make(speechOutputOptions<InterpretationSpeakerOptions>(speechOutput));
  pronunciationPlayer = SpeechAudioPlayerManager::make(speechOutputOptions<SpeechAudioPlayerOptions>(speechOutput));
  speaker = std::make_shared<InterpretationCandidateSpeaker>(*interpretationSpeaker);
  viewModel->setSpeaker(speaker);
  voiceInput = std::make_shared<VoiceInputManagerSlot>([this] {
    return makeVoiceInputManager(mainQueue, sharedDefaults, repository, *interpretationSpeaker, *pronunciationPlayer,
                                 configurations.speech);
  });
  // Controllers.
  panelRegistry = std::make_unique<FloatingPanelRegistry>();
  settingsRelay = SettingsBroadcastRelay::create({
      .darwin = &darwin,
      .center = &center,
      .sharedDefaults = sharedDefaults.userDefaultsPointer(),
      .settings = &settings,
      .unloadLocalModel = [this] { localModel->unload(); },
      .mainQueue = &mainQueue,
  });
  IMEControllerServices services;
  services.viewModel = viewModel;
  services.speaker = speaker;
  services.audioPlayer = pronunciationPlayer.get();  // the translation card's speak buttons
  services.settings = &settings;
  services.center = &center;
  services.sharedDefaults = &sharedDefaults;
  services.mainQueue = &mainQueue;
  services.startDatabaseBootstrap = [this] { databaseBootstrap.start(); };
  services.startSettingsRelay = [this] { settingsRelay->start(); };
  services.cloudSync = cloudSync;
  services.engineTips = std::make_shared<EngineTipAlert>();
  // The desktop's answers take seconds at worst: they are waited for on a
  // queue of their own, never on the main thread.
  workspaceQueue = std::make_unique<WorkspaceQueue>(settingsWorkspace(), "com.mivela.keyboard.workspace");
  services.openURL = [this](const std::string& url, std::function<void(Workspace::OpenResult)> done) {
    workspaceQueue->open(url, [done = std::move(done), queue = &mainQueue](Workspace::OpenResult result) {
      queue->post([done, result] { done(result); });
    });
  };
  services.registerInputMethod = [this] { MivelaInstaller({.mainQueue = &mainQueue}).registerBundle(); };
  services.makePanels = [this]() -> std::unique_ptr<ControllerPanels> {
    return std::make_unique<CandidatePanels>(
        CandidatePanelsServices{.viewModel = viewModel,
                                .settings = &settings,
                                .mainQueue = &mainQueue,
                                .panelRegistry = panelRegistry.get()});
  };
  services.notifyDesktop = [](const std::string& title, const std::string& body) {
    postDesktopNotification(title, body);
  };
  services.createTranslationBridge = [] {};  // made with the translation service above
  services.makeAIPanel = aiPanelFactory(*chat, sharedDefaults, settings, configurations.ai, *panelRegistry);
  services.exitProcess = [] {
    // Other threads keep running: end without running static destructors.
    std::fflush(nullptr);
    std::_Exit(0);
  };
  context = std::make_shared<IMEControllerContext>(std::move(services));
  reportLexiconFaultsTo(databaseBootstrap, context);
  appDelegate = std::make_unique<AppDelegate>(AppDelegateServices{
      .sharedDefaults = sharedDefaults.userDefaultsPointer(),
      .disableAutomaticTermination =
          [](std::string_view) {
            // No window and no pending work must end the application.
            QGuiApplication::setQuitOnLastWindowClosed(false);
            QCoreApplication::setQuitLockEnabled(false);
          },
      .startVoiceModelDownload =
          [this](bool restricted) {
            if (!voiceModelDownloader) {
              voiceModelDownloader = std::make_unique<KokoroModelDownloader>(KokoroModelDownloaderOptions{
                  .storageBase = speechModelStorage(), .http = &HttpClient::shared(), .mainQueue = &mainQueue});
            }
            voiceModelDownloader->startDownload(restricted);
          },
  });
}

InputMethodProcess::~InputMethodProcess() { closeFrontDoors(); }

void InputMethodProcess::closeFrontDoors() {
  // Their controllers hold the services of the floors below.
  ibus.reset();
  server.reset();
}

std::shared_ptr<MivelaIMEController> InputMethodProcess::makeController(const std::shared_ptr<TextInputClient>& client) {
  auto controller = MivelaIMEController::create(context, client);
  if (!controller) return controller;
  ControllerRoutes routes = controller->routes();
  // The desktop is asked once per session, off the main thread: asked now,
  // the answer is ready by the time a word is looked up.
  Workspace().cachedHasHandler("eudic");
  routes.translation = TranslationPanelController::create(
      controller, {.coordinator = wordDetails,
                   .audioPlayer = pronunciationPlayer.get(),  // the card speaks through the process's player
                   .openURL = [](const std::string& url) { return Workspace().open(url); },
                   .hasSchemeHandler = [](const std::string& scheme) { return Workspace().cachedHasHandler(scheme); },
                   .clipboardText = nullptr,
                   .panelRegistry = panelRegistry.get()});
  // A finished dictation turn is translated by the composition model's service.
  routes.voice = VoiceInputBinding::make(controller, {.manager = nullptr,
                                                      .managerSlot = voiceInput,
                                                      .mainQueue = &mainQueue,
                                                      .stopSpeechOutput = [this] { interpretationSpeaker->stop(); },
                                                      .translateTurn = [this](const std::string& turn) {
                                                        translation->translateText(turn);
                                                      }});
  controller->setRoutes(std::move(routes));
  return controller;
}

bool InputMethodProcess::startFrontDoors() {
  const Bundle& bundle = Bundle::main();
  const std::string connectionName = BundleEntry::connectionName(bundle);
  const auto factory = [this](const std::shared_ptr<TextInputClient>& client) { return makeController(client); };
  server = std::make_unique<InputMethodServer>(connectionName, bundle.bundleIdentifier(), factory,
                                               InputMethodServerOptions{.mainQueue = &mainQueue});
  if (const auto started = server->start(); started != InputMethodServer::StartResult::started) {
    logLine("MivelaKeyboard: cannot serve " + connectionName +
            (started == InputMethodServer::StartResult::nameInUse ? ": another copy serves it" : ""));
    return false;
  }
  logLine("MivelaKeyboard: serving " + connectionName + " at " + server->socketPath().string());
  if (!options_.serveIBus) return true;
  // Desktop applications reach the same controllers through IBus.
  ibus = std::make_unique<IBusInputMethod>(
      factory,
      IBusInputMethodOptions{
          .componentName = bundle.bundleIdentifier(),
          .description = bundle.infoString("CFBundleName").value_or(bundle.bundleIdentifier()),
          .engines = {{std::string(MivelaInstaller::kInputSourceIdentifier), "Mivela 拼音"}},
          .startedByIBus = options_.startedByIBus,
          .toPlatformRect =
              [](const TextRect& rect) {
                return platformRect(QRect(static_cast<int>(rect.x), static_cast<int>(rect.y),
                                          static_cast<int>(rect.width), static_cast<int>(rect.height)),
                                    qtFlipBase());
              },
          .waylandSession = !environmentValue("WAYLAND_DISPLAY").empty(),
          .quit = [] { QCoreApplication::exit(0); }});
  ibus->start();
  return true;
}

int InputMethodProcess::serve(int argc, char** argv) {
  keepFreedHeapForReuse();
  // From the start: a request to end that comes early waits for the loop.
  termination_signals::install();
  // The lexicon's check (and the first start's copy or a repair) runs on its
  // own queue while the rest of the program is set up.
  const InputMethodLexicon lexicon = buildLexicon();
  lexicon.bootstrap.start();
  previousQtMessageHandler = qInstallMessageHandler(filterQtMessages);
  const bool platformChosen = !environmentValue("QT_QPA_PLATFORM").empty();
  const std::string display = choosePlatform();
  QApplication application(argc, argv);
  if (!platformChosen && QGuiApplication::platformName() == QLatin1String("offscreen")) {
    logLine(display.empty() ? "MivelaKeyboard: no display (DISPLAY and WAYLAND_DISPLAY are not set): the panels "
                              "are drawn off screen"
                            : "MivelaKeyboard: the display " + display +
                                  " cannot be opened: the panels are drawn off screen");
  }
  installQtMainQueueDriver(MainQueue::shared());
  // Candidate pages are packed with the widths the panel will draw.
  installQtCandidateTextMeasurer();

  const bool startedByIBus =
      std::find(argv + 1, argv + argc, IBusComponentFile::kServeArgument) != argv + argc;
  // The services live as long as the process, as do the threads that use
  // them: only the front doors are closed on the way out.
  auto* process = new InputMethodProcess(lexicon, {.startedByIBus = startedByIBus});
  // The lexicon is in place (the first start's copy, the repair of a file
  // that is no lexicon) before the socket and IBus take any key: a key typed
  // meanwhile would find no lexicon to compose with. The integrity check
  // runs on while keys are served; a repair it asks for holds the lookups.
  process->databaseBootstrap.waitUntilIdle();
  if (!process->startFrontDoors()) return 1;
  const auto endRequests = endLoopOnTerminationRequests();
  // The delegate's launch steps run first thing in the application loop.
  process->mainQueue.post([process] { process->appDelegate->applicationDidFinishLaunching(); });
  const int status = QApplication::exec();
  // Openers keep running (one may be the settings window); their outcomes
  // have nobody left to go to.
  process->workspaceQueue->close();
  process->closeFrontDoors();
  return status;
}

}  // namespace mivela
