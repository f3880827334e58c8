/*
 * Builds the objects of the settings application, hands them to its window and pages, and runs the
 * process. The constructor works upwards: queue, notification center, defaults and lexicon first,
 * then the AI, speech and update objects that use them, and the window's host last. pageServices
 * packs the finished objects into the records and callbacks that pages are made from, so it runs
 * near the end of construction. The voice input chain is left out and built by voiceInput on first
 * use. serve is the entry: it looks for another running host before and after building a
 * HostProcess, then enters the event loop.
 */
#include "process/HostProcess.h"

#include <QApplication>

#include <string>

#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/LocalLLMModelStore.h"
#include "mivela/ai/ModelProbe.h"
#include "mivela/ai/PassageExplainer.h"
#include "mivela/app/AppUpdating.h"
#include "mivela/app/InputMethodInstallation.h"
#include "mivela/app/SettingsURL.h"
#include "mivela/app/SharedDatabaseSeeder.h"
#include "mivela/app/about/AboutView.h"
#include "mivela/app/editors/LocalLLMConfigEditorView.h"
#include "mivela/app/vocabulary/LexiconImportView.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/AppGroupsManager.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/DefaultsPinyinSettingsStorage.h"
#include "mivela/core/FuzzyPinyinStore.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/Localization.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/core/SpeechConfigStorage.h"
#include "mivela/core/SpeechRate.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/core/TranslationConfigStorage.h"
#include "mivela/install/AppUpdateService.h"
#include "mivela/install/IMEInstallService.h"
#include "mivela/install/ProductDeployment.h"
#include "mivela/lexicon/LexiconCloudSyncTrigger.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/lexicon/VocabularyStore.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/Keychain.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/QtMainQueueDriver.h"
#include "mivela/platform/QtPasteboard.h"
#include "mivela/platform/StandardPaths.h"
#include "mivela/platform/Workspace.h"
#include "mivela/speech/AudioOutput.h"
#include "mivela/speech/CustomSpeechManager.h"
#include "mivela/speech/CustomTTSManager.h"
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

// Where the voice and dictation models are installed: the shared storage.
std::filesystem::path speechModelStorage() {
  // Without a shared storage base the models go to the application support folder, so callers get
  // a path in either case. The constructor and voiceInput both ask here, which keeps the
  // downloaders and the engines that read the models on the same base.
  return AppGroupsManager::shared().storageBaseURL().value_or(StandardPaths::applicationSupport());
}

}  // namespace

// Much of what is built here captures `this` or holds plain pointers and references to members, so
// the object must stay at one address and the order of the statements matters: a `.get()` taken
// before its member is assigned would pass on null.
HostProcess::HostProcess(std::optional<SettingsTab> requestedTab)
    : mainQueue(MainQueue::shared()),
      center(NotificationCenter::shared()),
      sharedDefaults(SharedUserDefaults::shared()),
      // The provider configurations keep their keys in the keychain.
      configurations(sharedDefaults.userDefaultsPointer(), Keychain::shared()),
      lexicon(makeProcessLexicon({.appGroups = &AppGroupsManager::shared(),
                                  .defaults = sharedDefaults.userDefaultsPointer(),
                                  .mainQueue = &mainQueue})) {
  // The settings stores and fuzzy pinyin stores take this helper as a plain pointer, and the model
  // store's announcement calls it, so it has to exist before them and outlive them.
  darwin = std::make_unique<DarwinNotificationHelper>(DistributedNotificationCenter::shared(), center);
  cloudSync = std::make_shared<LexiconCloudSyncTrigger>(lexicon.cloudSync);
  // This store works in the `chinese` mode and stays with the process. The ones handed out by
  // makeSettings below use `chinesePreview`, but sit on the same defaults, center and sync
  // trigger.
  settings = std::make_unique<KeyboardSettingsStore>(
      InputMode::chinese, KeyboardSettingsStoreServices{.defaults = sharedDefaults.userDefaultsPointer(),
                                                        .center = &center,
                                                        .darwin = darwin.get(),
                                                        .mainQueue = &mainQueue,
                                                        .cloudSync = cloudSync});
  // AI: the local model and its files in the shared storage, which both
  // programs see.
  const auto modelFolder = local_model::makeFolder(AppGroupsManager::shared().storageBaseURL());
  // The manager and the model store are given the same folder, so a model the store puts there is
  // where the manager looks for it.
  localModel = LocalLLMManager::create({
      .sharedDefaults = sharedDefaults.userDefaultsPointer(),
      .modelDirectory = modelFolder,
      .mainQueue = &mainQueue,
      .contextSize = 4096,
      .probe = std::make_shared<const ModelProbe>(),
  });
  // unloadModel holds its own shared reference to the model and stays callable even if
  // `localModel` is reset, while the announcement goes through `this` and needs the HostProcess
  // alive.
  modelStore = LocalLLMModelStore::create({
      .modelDirectory = modelFolder,
      .sharedDefaults = sharedDefaults.userDefaultsPointer(),
      .http = &HttpClient::shared(),
      .mainQueue = &mainQueue,
      .announceSettingsChanged =
          [this] { darwin->post(DarwinNotificationHelper::kSettingsChanged); },
      .unloadModel = [model = localModel] { model->unload(); },
      .probe = std::make_shared<const ModelProbe>(),
  });
  // The voice prompt here, like the configurations further down, is passed as a callback instead
  // of a value: what counts is what the storage returns at the time of the call, not what it held
  // at start.
  chat = std::make_unique<CustomAPIManager>(CustomAPIManagerServices{
      .http = &HttpClient::shared(),
      .mainQueue = &mainQueue,
      .sharedDefaults = sharedDefaults.userDefaultsPointer(),
      .localModel = localModel,
      .providerOf = nullptr,
      .voicePrompt = [this] { return configurations.ai.voicePrompt(); },
  });
  cloudTranslation = std::make_unique<CustomTranslationManager>(CustomTranslationManagerServices{
      .http = &HttpClient::shared(),
      .mainQueue = &mainQueue,
      .postEngineFailed =
          [this](std::string reason) {
            // Posts with this process's own queue and center; the translation editor is given that
            // same center.
            SharedUserDefaults::postTranslationEngineFailed(std::move(reason), mainQueue, center);
          },
  });
  // Speech: the voices, the audio cache and the model downloads.
  cloudVoice = std::make_unique<CustomTTSManager>(HttpClient::shared(), mainQueue, Clock::system());
  speechCache = std::make_unique<TTSAudioCache>(TTSAudioCache::folderIn(AppGroupsManager::containerURL()));
  // The base folder is looked up once, now, and kept in the callback; only the directory derived
  // from it is worked out at each call. A base that changes later is not noticed until the next
  // start.
  localVoice = KokoroTTS::make(
      {.defaults = sharedDefaults.userDefaultsPointer(),
       .mainQueue = &mainQueue,
       .modelDirectory = [storage = speechModelStorage()] { return KokoroTTS::defaultModelDirectory(storage); }});
  // Uses the same base as the local voice above; with another one, the voice would look for its
  // model in a different place than the download went to.
  voiceModelDownloader = std::make_unique<KokoroModelDownloader>(KokoroModelDownloaderOptions{
      .storageBase = speechModelStorage(), .http = &HttpClient::shared(), .mainQueue = &mainQueue});
  // Serves twice: as the recognizer of the speech editor and, in voiceInput, for transcribing
  // files with the user's configuration.
  cloudDictation = std::make_unique<CustomSpeechManager>(HttpClient::shared(), mainQueue);
  pasteboard = std::make_shared<QtPasteboard>();
  // Takes plain pointers to both voices and the cache, so these are built first and must outlive
  // it. The history page, the lookup sheets, the Kokoro editor and the voice input share this one
  // player; sound from a second player would be unknown to the voice input.
  pronunciationPlayer = SpeechAudioPlayerManager::make(speechOutputOptions<SpeechAudioPlayerOptions>({
      .mainQueue = &mainQueue,
      .loadConfig = [this] { return configurations.tts.load(); },
      .rateMultiplier = [this] { return speechRateMultiplier(sharedDefaults.userDefaults()); },
      .cloudVoice = cloudVoice.get(),
      .cache = speechCache.get(),
      .localVoice = localVoice.get(),
  }));
  workspace = std::make_shared<Workspace>();
  // The installation object below is made from a reference to this service, which is why it is a
  // member and not a local of the constructor.
  installer = std::make_unique<IMEInstallService>(IMEInstallService::defaultPlaces(), IMEInstallService::hostOptions());
  const auto& bundle = Bundle::main().bundlePath();
  updates = std::make_shared<AppUpdateService>(HttpClient::shared(), mainQueue, UpdateDeployment::ofBundle(bundle),
                                               bundle);
  // The chat provider goes in as a plain pointer and the configuration is read through `this`, so
  // the explainer must not be used once the HostProcess is gone; the local model is shared and has
  // no such limit.
  explainer = std::make_shared<const PassageExplainer>(
      PassageExplainerServices{.sharedDefaults = sharedDefaults.userDefaultsPointer(),
                               .loadConfig = [this] { return configurations.ai.loadConfig(); },
                               .chat = chat.get(),
                               .localModel = localModel});
  // The history page's callback reads these makers whenever it is called, long after the
  // constructor has returned, so they are kept as a member.
  study = makeStudyPageMakers(explainer);
  lexiconImports = std::make_shared<LexiconImportWorkers>();

  // pageServices runs inside this initializer and takes many pointers at that moment, so the
  // members it reads have to be assigned above.
  ContentViewServices services{
      .defaults = sharedDefaults.userDefaultsPointer(),
      .installation = makeInputMethodInstallation(*installer),
      .updating = makeAppUpdating(updates),
      .seeder = SharedDatabaseSeeder(AppGroupsManager::containerURL(),
                                     IMEInstallService::defaultPlaces().carriedBundle / "Contents/Resources/keyboard.db"),
      .makeSettings =
          [this] {
            // Each call makes a separate store that belongs to the caller.
            return std::make_unique<KeyboardSettingsStore>(
                InputMode::chinesePreview,
                KeyboardSettingsStoreServices{.defaults = sharedDefaults.userDefaultsPointer(),
                                              .center = &center,
                                              .darwin = darwin.get(),
                                              .mainQueue = &mainQueue,
                                              .cloudSync = cloudSync});
          },
      .pages = pageServices(),
      .onboarding = {.resources = Bundle::main().resourcePath(), .workspace = workspace},
  };
  // Built last, since it receives pointers and callbacks into nearly everything above.
  host = std::make_unique<HostApplication>(std::move(services), requestedTab);
}

// Members end in the reverse of their declaration order in the class, whatever the order of the
// assignments in the constructor. A member that others point to therefore has to be declared
// before them.
HostProcess::~HostProcess() = default;

// Two kinds of access are mixed here. Plain pointers such as `cloudVoice.get()` are read now and
// would stay null if the member were assigned later; callbacks that capture `this` read the
// members when they are called. The voice input is offered as a callback for that reason: passing
// the object itself would build its whole chain at start.
SettingsPageServices HostProcess::pageServices() {
  return {
      .makeFuzzyStore =
          [this] {
            return std::make_unique<FuzzyPinyinStore>(configurations.pinyin, center,
                                                      darwin.get());
          },
      // The process's lexicon lives as long as the process.
      .lexicon = [this] { return std::shared_ptr<PinyinRepository>(&lexicon.repository, [](PinyinRepository*) {}); },
      .syllables = PinyinValidator::shared(),
      .lexiconImports = lexiconImports,
      // The lexicon page's clipboard history reads the system clipboard.
      .makeVocabularyStore =
          [this](std::shared_ptr<PinyinRepository> repository) {
            // The shipped lexicon is the database inside the carried bundle, the same path that
            // the constructor gives to the seeder.
            return std::make_unique<VocabularyStore>(VocabularyStore::Collaborators{
                .repository = std::move(repository),
                .defaults = sharedDefaults.userDefaultsPointer(),
                .pasteboard = pasteboard,
                .mainQueue = &mainQueue,
                .clock = Clock::system(),
                .localizedString = [](std::string_view key) { return localizedString(key); },
                .shippedLexicon = IMEInstallService::defaultPlaces().carriedBundle / "Contents/Resources/keyboard.db",
            });
          },
      // The lookup sheets of the history page and the pages they open.
      .wordHistory =
          [this](std::shared_ptr<PinyinRepository> repository) {
            // openAnalysis stays empty in this record because the analysis page maker goes to the
            // factory as its own argument below.
            const WordLookupSheet::Services lookup{.repository = repository,
                                                   .player = pronunciationPlayer,
                                                   .pasteboard = pasteboard,
                                                   .workspace = workspace,
                                                   .clock = Clock::system(),
                                                   .openAnalysis = nullptr,
                                                   .openBetterTranslation = study.betterTranslation};
            // The page and the sheets it opens work on the same repository, player and clipboard.
            return WordHistoryView::Services{.repository = repository,
                                             .clock = Clock::system(),
                                             .player = pronunciationPlayer,
                                             .pasteboard = pasteboard,
                                             .makeLookup = WordLookupSheet::factory(lookup, study.analysisPage)};
          },
      .translationEditor = {.storage = &configurations.translation,
                            .translator = cloudTranslation.get(),
                            .center = &center},
      .speechEditor = {.storage = &configurations.speech,
                       .recognizer = cloudDictation.get(),
                       .center = &center,
                       .workspace = workspace.get()},
      .ttsEditor = {.storage = &configurations.tts,
                    .synthesizer = cloudVoice.get(),
                    .center = &center,
                    .audioOutput = [] { return AudioOutput::makeDefault(); }},
      // The host's own local model, voice, pack downloader and player.
      .localModelEditor = {.manager = localModel,
                           .store = modelStore,
                           .modelMirror = LocalLLMConfigEditorView::modelMirrorOfBundle(Bundle::main().bundlePath())},
      .aiEditor = {.storage = &configurations.ai,
                   .chat = chat.get(),
                   .workspace = workspace.get(),
                   .localModel = {.manager = localModel,
                                  .store = modelStore,
                                  .modelMirror =
                                      LocalLLMConfigEditorView::modelMirrorOfBundle(Bundle::main().bundlePath())}},
      .kokoroEditor = {.tts = localVoice.get(),
                       .downloader = voiceModelDownloader.get(),
                       .player = pronunciationPlayer.get(),
                       .defaults = sharedDefaults.userDefaultsPointer()},
      .voiceInputManager = [this] { return &voiceInput(); },
      // The about page's links come from the bundle's deployment.
      .makeAbout =
          [this, deployment = ProductDeployment::ofBundle(Bundle::main().bundlePath())]() -> QWidget* {
            const auto& resources = Bundle::main().resourcePath();
            // Created without a parent, so whoever calls this has to place the widget in a parent
            // or delete it. The deployment was read once, when pageServices ran, while the
            // resource path is asked for at each call.
            return new AboutView({.deployment = deployment,
                                  .defaults = sharedDefaults.userDefaultsPointer(),
                                  .workspace = workspace,
                                  .infoString = [](std::string_view key) { return Bundle::main().infoString(key); },
                                  .icon = resources / "mivelakeyboard.svg",
                                  .onboarding = {.resources = resources}});
          },
  };
}

// Builds the voice input on the first call and returns the same object afterwards. The parts are
// made in the order of their dependencies: engine and assets, then the transcriber that refers to
// both, then the manager that points to the transcriber. There is no lock around the check, so
// calls belong on one thread.
VoiceInputManager& HostProcess::voiceInput() {
  if (!voiceInput_) {
    const auto storage = speechModelStorage();
    dictationEngine_ =
        std::make_unique<SherpaDictationEngine>(SherpaDictationEngine::installedModelDirectory(storage), mainQueue);
    // Shares the storage base with the engine above, so that installed assets and the directory
    // the engine reads belong together.
    dictationAssets_ = std::make_unique<SherpaDictationAssets>(
        KokoroModelDownloaderOptions{.storageBase = storage, .http = &HttpClient::shared(), .mainQueue = &mainQueue});
    // Engine and assets are passed by reference and have to outlive the transcriber. The callback
    // supplies up to `limit` of the user's top words from the lexicon when asked, so words learned
    // later can still be included.
    transcriber_ = std::make_unique<SpeechTranscriberManager>(
        *dictationEngine_, *dictationAssets_, mainQueue, sharedDefaults.userDefaultsPointer(),
        [this](std::int64_t limit) { return lexicon.repository.topUserUnigrams(limit); });
    // The manager keeps plain pointers and its callbacks go through `this`, so it must not be used
    // after the HostProcess has ended.
    voiceInput_ = VoiceInputManager::make({
        .mainQueue = &mainQueue,
        .defaults = sharedDefaults.userDefaultsPointer(),
        .transcriber = transcriber_.get(),
        .loadSpeechConfig = [this] { return configurations.speech.load(); },
        .transcribe =
            [this](const std::filesystem::path& file, const SpeechCustomConfig& config, std::string language,
                   CustomSpeechManager::Completion completion) {
              // Files go to the cloud provider with the configuration given for this request;
              // language and completion are moved on, as this callback has no further use for
              // them.
              return cloudDictation->transcribe(file, config, std::move(language), std::move(completion));
            },
        // The host speaks only through its pronunciation player, which mutes
        // capture while it plays; it has no speech router of its own.
        .bindSpeechOutput = [](std::function<void()>, std::function<void()>) {},
        .stopSpeechOutput = [] {},
        .player = pronunciationPlayer.get(),
    });
  }
  return *voiceInput_;
}

// Returns 0 when a running host took the address, 1 when another host holds the socket but did not
// take it, and otherwise the exit code of the event loop.
int HostProcess::serve(int argc, char** argv) {
  // Started by the previous version after an update: that host ends first,
  // so that this one does not hand its address over to it.
  if (const auto previous = AppUpdateService::relaunchedAfter(argc, argv)) {
    AppUpdateService::waitForProcessToEnd(*previous);
  }
  // Has to exist before any widget. Declared ahead of `process`, it is also destroyed after it, so
  // the window never outlives the application object.
  QApplication application(argc, argv);
  installQtMainQueueDriver(MainQueue::shared());

  // The address the desktop passed, if any.
  std::string url;
  // Starts at 1 to skip the program's name. Other arguments are ignored, and of several addresses
  // the last one wins.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with(std::string(kSettingsURLScheme) + ":")) url = argument;
  }
  const auto socket = HostApplication::defaultSocketPath();
  // Tried before the HostProcess is built, so that a second start ends without opening the lexicon
  // or a window. Without a socket path this check and the one below are skipped, and the host
  // opens on its own.
  if (socket && HostApplication::forwardToRunningInstance(url, *socket)) return 0;

  // Without an address no tab is requested, and the address is not parsed at all.
  HostProcess process(url.empty() ? std::nullopt : settingsTabForURL(url));
  // The local model is never torn down: a generation still running when the
  // window closes does not hold up the end of the process.
  static_cast<void>(new std::shared_ptr<LocalLLMManager>(process.localModel));
  HostApplication& host = *process.host;
  // The order matters: isServed is asked only after listen has failed. If nobody serves the socket
  // either, the host carries on and opens its window without listening.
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
  // Blocks until the application quits; `process` and then `application` are destroyed on the way
  // out.
  return QApplication::exec();
}

}  // namespace mivela
