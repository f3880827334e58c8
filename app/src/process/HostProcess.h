#pragma once
// The host program's composition root: builds the services floor by floor
// (platform, core settings, lexicon and its sync, the window with its pages)
// and owns them; the pages take what they need from it through the page
// services. Main thread, after the Qt application exists; one per process,
// made by serve() (the program) or by a test in a process of its own.

#include <memory>
#include <optional>

#include "mivela/app/HostApplication.h"
#include "mivela/app/SettingsTab.h"
#include "mivela/app/StudyPageMakers.h"
#include "mivela/core/ConfigurationStores.h"
#include "mivela/lexicon/ProcessLexicon.h"

namespace mivela {

class AppUpdateService;
class AudioPlayerManager;
class CloudSyncTrigger;
class CustomAPIManager;
class CustomSpeechManager;
class CustomTTSManager;
class CustomTranslationManager;
class DarwinNotificationHelper;
class IMEInstallService;
class KeyboardSettingsStore;
class KokoroModelDownloader;
class KokoroTTS;
class LexiconImportWorkers;
class LocalLLMManager;
class LocalLLMModelStore;
class PassageExplainer;
class MainQueue;
class NotificationCenter;
class Pasteboard;
class SharedUserDefaults;
class TTSAudioCache;
class Workspace;
class SherpaDictationAssets;
class SherpaDictationEngine;
class SpeechTranscriberManager;
class VoiceInputManager;

class HostProcess {
 public:
  // The program: hands the desktop's settings address to a running host, or
  // builds the root and serves until the window's application ends; the
  // status to exit with.
  static int serve(int argc, char** argv);

  // Builds every floor; `requestedTab` is the page asked for at start.
  explicit HostProcess(std::optional<SettingsTab> requestedTab);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // ---- platform and core ----
  MainQueue& mainQueue;
  NotificationCenter& center;
  SharedUserDefaults& sharedDefaults;
  // The provider configurations and the pinyin options.
  ConfigurationStores configurations;
  // Carries the settings-changed notice to and from the other program.
  std::unique_ptr<DarwinNotificationHelper> darwin;
  // ---- lexicon ----
  // The repository and its sync engine, kept for the life of the process.
  ProcessLexicon lexicon;
  // Switching cloud sync on in the settings starts a sync of the lexicon.
  std::shared_ptr<CloudSyncTrigger> cloudSync;
  // The settings model of this process (default mode `chinese`); the window
  // builds a second one of its own.
  std::unique_ptr<KeyboardSettingsStore> settings;
  // ---- ai ----
  // The local model, its files and the clients of the cloud providers.
  std::shared_ptr<LocalLLMManager> localModel;
  std::shared_ptr<LocalLLMModelStore> modelStore;
  std::unique_ptr<CustomAPIManager> chat;
  std::unique_ptr<CustomTranslationManager> cloudTranslation;
  // ---- speech ----
  // The voices, the cache of cloud audio, the voice model's download and
  // the cloud dictation.
  std::unique_ptr<CustomTTSManager> cloudVoice;
  std::unique_ptr<TTSAudioCache> speechCache;
  std::shared_ptr<KokoroTTS> localVoice;
  std::unique_ptr<KokoroModelDownloader> voiceModelDownloader;
  std::unique_ptr<CustomSpeechManager> cloudDictation;
  // ---- what the pages share ----
  // The system clipboard, the pronunciation player of the views and the
  // desktop's address handlers.
  std::shared_ptr<Pasteboard> pasteboard;
  std::shared_ptr<AudioPlayerManager> pronunciationPlayer;
  std::shared_ptr<Workspace> workspace;
  // Installs and registers the input method carried in this bundle.
  std::unique_ptr<IMEInstallService> installer;
  // The self-update of this program, configured by its bundle's deployment.
  std::shared_ptr<AppUpdateService> updates;
  // Sentence study: the runner of the analysis pages and better translations
  // that the lookup sheets open; it outlives every page.
  std::shared_ptr<const PassageExplainer> explainer;
  StudyPageMakers study;
  // The lexicon page's file readings and imports: an import outlives its
  // page, and the end of the host stops it after the batch it is writing
  // and waits for it, before the window's event loop and the lexicon go.
  std::shared_ptr<LexiconImportWorkers> lexiconImports;
  // ---- the window and its pages ----
  // New pages get their collaborators in pageServices() (HostProcess.cpp).
  std::unique_ptr<HostApplication> host;

 private:
  SettingsPageServices pageServices();
  // The host's own dictation manager (the voice pages), over the dictation
  // models the input method installs and uses; made when a page first asks.
  VoiceInputManager& voiceInput();

  std::unique_ptr<SherpaDictationEngine> dictationEngine_;
  std::unique_ptr<SherpaDictationAssets> dictationAssets_;
  std::unique_ptr<SpeechTranscriberManager> transcriber_;
  std::shared_ptr<VoiceInputManager> voiceInput_;
};

}  // namespace mivela
