#pragma once
// The input-method program's composition root: builds the process's services
// floor by floor (platform, lexicon, pinyin and engine, ai, speech,
// controllers and panels, front doors), owns them, and hands each its
// collaborators through its constructor. Main thread, after the Qt
// application exists; one per process, made by serve() (the program) or by a
// test in a process of its own.

#include <memory>
#include <string>

#include "mivela/core/ConfigurationStores.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/KeyboardSettingsStore.h"

namespace mivela {

class AIExpressionManager;
class AppDelegate;
class Bundle;
class CloudSyncTrigger;
class CustomAPIManager;
class CustomTTSManager;
class CustomTranslationManager;
class DatabaseBootstrap;
class EnglishSegmenter;
class FloatingPanelRegistry;
class IBusInputMethod;
class IMEControllerContext;
class InputMethodServer;
class InterpretationCandidateSpeaker;
class InterpretationSpeaker;
class KeyViewModel;
class KokoroModelDownloader;
class KokoroTTS;
class LiveTranslationIntegrationService;
class LocalLLMManager;
class MainQueue;
class MivelaIMEController;
class NotificationCenter;
class PinyinRepository;
class WorkspaceQueue;
class SettingsBroadcastRelay;
class SharedUserDefaults;
class SpeechAudioPlayerManager;
class TTSAudioCache;
class TextInputClient;
class TranslationServiceViewModel;
class VoiceInputManagerSlot;
class WordDetailCoordinator;
class iCloudSyncManager;

// The lexicon floor, built before the Qt application so that the bootstrap's
// check runs while the rest is set up (buildLexicon).
struct InputMethodLexicon {
  PinyinRepository& repository;
  iCloudSyncManager& cloudSync;
  DatabaseBootstrap& bootstrap;
};

struct InputMethodProcessOptions {
  // The IBus daemon started this process (the component's serve argument).
  bool startedByIBus = false;
  // Serves desktop applications through IBus as well as the socket; tests
  // that drive the socket alone leave it off.
  bool serveIBus = true;
};

class InputMethodProcess {
 public:
  // The program: starts the lexicon's check, makes the Qt application, builds
  // the root, serves until asked to end; the status to exit with.
  static int serve(int argc, char** argv);

  // The repository, its sync engine and the bootstrap (not started) over the
  // App Group container and the shared defaults; kept for the life of the
  // process.
  static InputMethodLexicon buildLexicon();

  // Builds every floor above `lexicon`.
  explicit InputMethodProcess(InputMethodLexicon lexicon, InputMethodProcessOptions options = {});
  ~InputMethodProcess();
  InputMethodProcess(const InputMethodProcess&) = delete;
  InputMethodProcess& operator=(const InputMethodProcess&) = delete;

  // Opens the front doors once the lexicon is in place: the socket server,
  // then IBus. False (logged) when the socket cannot be served.
  bool startFrontDoors();
  // Closes the socket and leaves IBus; main thread.
  void closeFrontDoors();

  // One controller per client, of the socket server and of IBus alike.
  std::shared_ptr<MivelaIMEController> makeController(const std::shared_ptr<TextInputClient>& client);

  // ---- platform and core ----
  MainQueue& mainQueue;
  NotificationCenter& center;
  SharedUserDefaults& sharedDefaults;
  // Carries the settings-changed notice to and from the other program.
  DarwinNotificationHelper darwin;
  // The settings model of this process (default mode `chinese`).
  KeyboardSettingsStore settings;
  // The provider configurations and the pinyin options.
  ConfigurationStores configurations;
  // ---- lexicon ----
  PinyinRepository& repository;
  DatabaseBootstrap& databaseBootstrap;
  std::shared_ptr<CloudSyncTrigger> cloudSync;
  // ---- ai ----
  // The local model and the clients of the cloud providers.
  std::shared_ptr<LocalLLMManager> localModel;
  std::unique_ptr<CustomAPIManager> chat;
  std::unique_ptr<CustomTranslationManager> cloudTranslation;
  std::unique_ptr<AIExpressionManager> expressions;
  std::shared_ptr<TranslationServiceViewModel> systemTranslation;
  std::shared_ptr<LiveTranslationIntegrationService> translation;
  std::shared_ptr<WordDetailCoordinator> wordDetails;
  // ---- engine ----
  std::unique_ptr<EnglishSegmenter> englishSegmenter;
  std::shared_ptr<KeyViewModel> viewModel;
  // ---- speech ----
  // The voices and the cache of cloud audio that all speech output uses.
  std::unique_ptr<CustomTTSManager> cloudVoice;
  std::unique_ptr<TTSAudioCache> speechCache;
  std::shared_ptr<KokoroTTS> localVoice;
  // The voice model's download, made when the launch first asks for it.
  std::unique_ptr<KokoroModelDownloader> voiceModelDownloader;
  // The speech router, and its adapter for the composition model and the
  // controllers.
  std::shared_ptr<InterpretationSpeaker> interpretationSpeaker;
  std::shared_ptr<InterpretationCandidateSpeaker> speaker;
  // The translation card's speak buttons.
  std::shared_ptr<SpeechAudioPlayerManager> pronunciationPlayer;
  std::shared_ptr<VoiceInputManagerSlot> voiceInput;
  // ---- controllers ----
  // Every floating panel of every controller.
  std::unique_ptr<FloatingPanelRegistry> panelRegistry;
  std::shared_ptr<SettingsBroadcastRelay> settingsRelay;
  std::shared_ptr<IMEControllerContext> context;
  std::unique_ptr<AppDelegate> appDelegate;
  // Where the desktop is asked about the settings address and its opener
  // waited for; closed once the loop has ended.
  std::unique_ptr<WorkspaceQueue> workspaceQueue;
  // ---- front doors ----
  std::unique_ptr<InputMethodServer> server;
  std::unique_ptr<IBusInputMethod> ibus;

 private:
  const InputMethodProcessOptions options_;
};

}  // namespace mivela
