#pragma once
// What the input controllers of one process share: their collaborators, the
// controller activated last (the one bound to the shared composition model),
// the once-per-process translation bridge, and the wait for a selection
// translation, which the shared composition model asks about. It hears the
// composition model's translation results and hands them to the current
// controller's translation panel route. Main thread;
// the program's composition root makes one, tests one per fixture.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

#include "mivela/platform/Clock.h"
#include "mivela/platform/Workspace.h"

namespace mivela {

class AIPanelRoute;
class AudioPlayerManager;
class CandidateSpeaker;
class CloudSyncTrigger;
class ControllerPanels;
class EngineTipPresenter;
class KeyViewModel;
class KeyboardSettingsStore;
class MainQueue;
class MivelaIMEController;
class NotificationCenter;
class SharedUserDefaults;
class WorkItem;

// The collaborators of the controllers. The first five are required and
// must outlive the context; an empty function or null pointer leaves that
// step out, as its comment says.
struct IMEControllerServices {
  std::shared_ptr<KeyViewModel> viewModel = nullptr;
  KeyboardSettingsStore* settings = nullptr;
  NotificationCenter* center = nullptr;
  SharedUserDefaults* sharedDefaults = nullptr;
  MainQueue* mainQueue = nullptr;
  // Checks and migrates the lexicon database; any number of calls.
  std::function<void()> startDatabaseBootstrap = nullptr;
  // Turns the other program's settings broadcast into "keyboardSettingsDidChange".
  std::function<void()> startSettingsRelay = nullptr;
  // Null: deactivation starts no lexicon sync.
  std::shared_ptr<CloudSyncTrigger> cloudSync = nullptr;
  // Null: engine tips are logged only.
  std::shared_ptr<EngineTipPresenter> engineTips = nullptr;
  // Opens an address with the desktop's handler of its scheme. Asking the
  // desktop whether one is registered and waiting for the opener's verdict
  // take seconds at worst, so it returns at once and `done` gets the outcome
  // later, on the main queue. Null: nothing is opened.
  std::function<void(const std::string& url, std::function<void(Workspace::OpenResult)> done)> openURL = nullptr;
  // Quitting: registers the input method again and ends this process (must
  // not return in the program). Copies serving other sessions keep running.
  std::function<void()> registerInputMethod = nullptr;
  std::function<void()> exitProcess = nullptr;
  // The panels of a new controller; null: controllers have no panels.
  std::function<std::unique_ptr<ControllerPanels>()> makePanels = nullptr;
  // Creates the hidden host of the system translation requests; called once.
  std::function<void()> createTranslationBridge = nullptr;
  // Looks a user-visible text up by key; null: localizedString.
  std::function<std::string(std::string_view)> localize = nullptr;
  // The speech router: spoken translations of dictation, and Escape while
  // dictating stops it. Null: nothing is spoken.
  std::shared_ptr<CandidateSpeaker> speaker = nullptr;
  // The pronunciation player behind the translation card's speak buttons;
  // must outlive the context. Null: a silent one.
  AudioPlayerManager* audioPlayer = nullptr;
  // Posts a desktop notification (title, body); null: none is posted.
  std::function<void(const std::string& title, const std::string& body)> notifyDesktop = nullptr;
  // The AI panel of a new controller; null: the controller has none.
  std::function<std::shared_ptr<AIPanelRoute>(std::weak_ptr<MivelaIMEController>)> makeAIPanel = nullptr;
};

class IMEControllerContext {
 public:
  // How long a selection translation is awaited at most.
  static constexpr std::chrono::seconds kSelectionTranslationTimeout{15};

  explicit IMEControllerContext(IMEControllerServices services);
  ~IMEControllerContext();
  IMEControllerContext(const IMEControllerContext&) = delete;
  IMEControllerContext& operator=(const IMEControllerContext&) = delete;

  const IMEControllerServices& services() const { return services_; }
  KeyViewModel& viewModel() const { return *services_.viewModel; }
  std::string localized(std::string_view key) const;

  // The controller activated last; null when it has gone.
  std::shared_ptr<MivelaIMEController> currentController() const { return currentController_.lock(); }
  void setCurrentController(const std::shared_ptr<MivelaIMEController>& controller) { currentController_ = controller; }
  // Whether `controller` is the one bound to the shared composition model:
  // only its client's keys, text and commits reach the composition. Every
  // front end (socket server or other) goes through the controller's entry
  // points, which ask this.
  bool isBound(const MivelaIMEController& controller) const {
    return currentController_.lock().get() == &controller;
  }

  // Tells the user, through the engine tip, that the lexicon database was
  // damaged and replaced, and where the damaged file was kept. Logged only
  // without a tip presenter. Also told as below.
  void reportDatabaseRecovery(const std::string& movedTo);
  // Tells the user that the lexicon cannot be used now and typing goes on
  // read-only, as below.
  void reportDatabaseUnavailable();
  // Tells the user something about the input method itself, once: on the
  // status line of the current controller's client (or of the next client
  // activated, when none is current) and as a desktop notification.
  void tellUser(const std::string& title, const std::string& message);
  // The status line waiting for the next activated client; taken once.
  std::optional<std::string> takePendingStatus() { return std::exchange(pendingStatus_, std::nullopt); }

  // The translation of a dictated text has arrived: read it aloud in the
  // "translationTargetLanguage" when simultaneous interpretation is on.
  void speakDictationTranslation(const std::string& translation);
  // Ends speech output at once (Escape while dictating).
  void stopSpeech();
  // The player the translation card speaks through.
  AudioPlayerManager& audioPlayer() const;

  // Creates the translation bridge unless done before.
  void ensureTranslationBridge();
  bool hasTranslationBridge() const { return hasTranslationBridge_; }

  // The selection-translation wait: set by the translation shortcut, it makes
  // deactivation a no-op and swallows keys. It ends with the translation's
  // result, with a failure, when the result is empty or equals its source,
  // or after kSelectionTranslationTimeout, whichever comes first.
  void beginAwaitingSelectionTranslation(std::string source);
  void endAwaitingSelectionTranslation();
  // Whether the wait holds now.
  bool isAwaitingSelectionTranslation();
  // The text of the selection translation awaited last.
  const std::optional<std::string>& lastSelectionTranslationSource() const { return lastSelectionTranslationSource_; }

 private:
  void armSelectionTranslationExpiry();
  void receiveTranslationResults();

  const IMEControllerServices services_;
  std::weak_ptr<MivelaIMEController> currentController_;
  bool hasTranslationBridge_ = false;
  // Set while a selection translation is awaited.
  std::optional<Clock::Uptime> selectionTranslationDeadline_;
  std::shared_ptr<WorkItem> selectionTranslationExpiry_;
  std::optional<std::string> lastSelectionTranslationSource_;
  // Expires with the context: results arriving later are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<std::string> pendingStatus_;
};

}  // namespace mivela
