#pragma once
// The install guide: the program's icon and title, the update card, the
// box that installs the input method this program carries, the notices,
// and, as a first-run stage, the button that leads on to the settings. The
// installation runs on a worker; then the hint, the installed bundle shown
// in the file manager and the offer to restart the input method. While it
// installs the card offers no update, and while the card updates nothing
// installs from here. Main thread.

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <optional>

#include "mivela/app/AppUpdating.h"
#include "mivela/app/InputMethodInstallation.h"

class QLabel;
class QMessageBox;
class QPushButton;

namespace mivela {

class AppUpdateSection;

struct InstallGuideServices {
  std::shared_ptr<InputMethodInstallation> installation;
  std::shared_ptr<AppUpdating> updating;
  // Ends the running input method and starts the installed one.
  std::function<void()> restartInputMethod;
};

class InstallGuideView : public QScrollArea {
 public:
  // Every service is required; `onComplete` (the first-run stage's way on)
  // adds the button that runs it.
  InstallGuideView(InstallGuideServices services, std::function<void()> onComplete, QWidget* parent = nullptr);
  ~InstallGuideView() override;

  void startInstall();
  void handleInstallResult(const IMEInstallService::InstallResult& result);
  // Why the way on did not lead on, under its button; a successful install
  // takes it away.
  void setCompletionHint(std::optional<QString> hint);

  bool isInstalling() const { return isInstalling_; }
  const std::optional<QString>& installHint() const { return installHint_; }
  AppUpdateSection* updateSection() const { return updateSection_; }
  QPushButton* installButton() const { return installButton_; }
  QPushButton* completionButton() const { return completionButton_; }
  QMessageBox* restartAlert() const { return restartAlert_; }

 private:
  void showRestartAlert();
  // Enabled unless an install of this page or an update of the card runs.
  void refreshInstallButton();

  const InstallGuideServices services_;
  bool isInstalling_ = false;
  std::optional<QString> installHint_;
  AppUpdateSection* updateSection_;
  QPushButton* installButton_;
  QLabel* installHintLabel_;
  QPushButton* completionButton_ = nullptr;
  QLabel* completionHintLabel_ = nullptr;
  QPointer<QMessageBox> restartAlert_;
};

}  // namespace mivela
