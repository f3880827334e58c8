#pragma once
// The voice troubleshooting page: one row each for the voice capability of
// the system, the microphone, the dictation model of the chosen language,
// the installed input method against the carried one, its input source, its
// running process and a live recording test, each with a pass, warning or
// fail mark and, where a repair exists, its button; a time-stamped log of
// every check run and action underneath. The checks that take time (the
// microphone probe, comparing both bundles, the input-source lookup, the
// process status) and the installation run on a worker; the rows keep their
// states meanwhile and each run's results are applied and logged together.
// Nothing outlives the page: late results, delayed rechecks and the test's
// ticks do nothing once it is gone. Main thread.

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mivela/app/InputMethodInstallation.h"
#include "mivela/platform/Cancellable.h"
#include "mivela/platform/SystemInfo.h"
#include "mivela/platform/Workspace.h"
#include "mivela/speech/MicrophoneAccess.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace mivela {

class UserDefaults;
class VoiceInputManager;

enum class DiagnosticStatus { pass, warning, fail };

// One row: icon, title, a detail that grows as it needs, the action button
// (hidden without an action), the status mark.
class DiagnosticRow : public QWidget {
 public:
  DiagnosticRow(const QString& icon, QWidget* parent = nullptr);
  void update(const QString& title, const QString& detail, DiagnosticStatus status, const QString& action,
              bool actionEnabled = true);
  DiagnosticStatus status() const { return status_; }
  QString detail() const;
  // Empty when the row has no action.
  QString actionText() const;
  QPushButton* actionButton() const { return action_; }

 private:
  QLabel* title_;
  QLabel* detail_;
  QPushButton* action_;
  QLabel* mark_;
  DiagnosticStatus status_ = DiagnosticStatus::pass;
};

struct VoiceDiagnosticsServices {
  // Required: the program's voice input manager.
  VoiceInputManager* manager = nullptr;
  // Required: the installation of the input method.
  std::shared_ptr<InputMethodInstallation> installation = nullptr;
  // Required: whether the program may record.
  std::shared_ptr<MicrophoneAccess> microphone = nullptr;
  // Required: the shared defaults that hold "voiceInputLanguage".
  std::shared_ptr<UserDefaults> defaults = nullptr;
  SystemInfo system = SystemInfo::current();
  // Opens the desktop's sound settings, answering how that went (an open
  // that fails is logged in the desktop's one wording); null: the button
  // does nothing.
  std::function<Workspace::OpenResult()> openSoundSettings = nullptr;
  // One tick of the recording test's countdown.
  std::chrono::milliseconds tick{1000};
};

class VoiceDiagnosticsView : public QWidget {
 public:
  enum class Row { system, microphone, model, inputMethod, inputSource, process, recordingTest };
  static constexpr int kTestTicks = 8;

  // Throws std::invalid_argument without a required service.
  explicit VoiceDiagnosticsView(VoiceDiagnosticsServices services, QWidget* parent = nullptr);
  ~VoiceDiagnosticsView() override;

  void runAllChecks();
  void appendLog(const QString& message);
  void startRecordingTest();
  void stopRecordingTest();

  DiagnosticRow* row(Row which) const;
  const QStringList& logLines() const { return logLines_; }
  QPlainTextEdit* logView() const { return log_; }
  QPushButton* recheckButton() const { return recheck_; }
  bool isTestingRecording() const { return testing_; }
  int testCountdown() const { return countdown_; }
  // Whether the recording test's countdown ticks.
  bool isCountdownRunning() const;
  bool isChecking() const { return checking_; }
  bool isInstalling() const { return installing_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct CheckResult {
    MicrophoneAccess::Status microphone = MicrophoneAccess::Status::notDetermined;
    IMEInstallService::UpdateState updateState;
    std::optional<IMEInstallService::IMEBundleInfo> installed;
    IMEInstallService::IMEProcessStatus process;
    std::optional<bool> inputSourceEnabled;
  };
  // Runs `work` on a worker, then `done` on this thread while the page lives.
  template <typename T>
  void onWorker(std::function<T()> work, std::function<void(T)> done);
  void applyChecks(const CheckResult& result);
  void render();
  void renderSoon();
  void act(Row which);
  void install();
  void enableInputSource();
  void restartInputMethod();
  void tick();
  std::string voiceLanguage() const;

  VoiceDiagnosticsServices services_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QPushButton* recheck_;
  std::vector<DiagnosticRow*> rows_;
  QPlainTextEdit* log_;
  QTimer* countdownTimer_;
  QStringList logLines_;
  std::vector<Cancellable> watches_;
  // The page's state.
  std::optional<CheckResult> checks_;
  bool checking_ = false;
  bool pendingCheck_ = false;
  std::function<void()> afterCheck_;
  bool installing_ = false;
  bool testing_ = false;
  int countdown_ = 0;
  bool renderQueued_ = false;
};

}  // namespace mivela
