#pragma once
// The card of the host's self-update on the install guide: the running
// version, a quiet check whenever the card comes into view and a check on
// request, the offered version with its release notes, the download with
// its progress, the installation of the input method that the new version
// carries, and the offer to restart into the new version. Only one update
// runs at a time: a quiet check that ends while a check, an update or the
// finished update is on the card changes nothing. The update holds the
// per-user installation lock from before the download until the input
// method is installed, so no other installation overlaps it; while the
// install guide installs, the card offers no download. Main thread.

#include <QFrame>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "mivela/app/AppUpdating.h"
#include "mivela/app/InputMethodInstallation.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace mivela {

class AppUpdateSection : public QFrame {
 public:
  struct Phase {
    enum class Case { available, downloading, failed, idle, checking, upToDate, installing, done };
    Case kind = Case::idle;
    std::optional<AppUpdateService::Manifest> manifest = std::nullopt;  // available
    double fraction = 0.0;                                              // downloading
    QString message = {};                                               // failed

    static Phase of(Case kind) { return Phase{.kind = kind}; }
    // Equal cases with equal payloads; offers compare their versions only.
    bool operator==(const Phase& other) const;
  };

  // Both collaborators are required.
  AppUpdateSection(std::shared_ptr<AppUpdating> updating, std::shared_ptr<InputMethodInstallation> installation,
                   QWidget* parent = nullptr);
  ~AppUpdateSection() override;

  const Phase& phase() const { return phase_; }
  // Called after every change of phase (the install guide follows it).
  void setOnPhaseChange(std::function<void()> onPhaseChange) { onPhaseChange_ = std::move(onPhaseChange); }
  // Downloading or installing: the bundle on disk is being replaced, or the
  // input method installed from it.
  bool isUpdating() const { return phase_.kind == Phase::Case::downloading || phase_.kind == Phase::Case::installing; }
  // One check: a quiet one changes the card only when it offers an update
  // or (failing or finding nothing) goes back to idle.
  void runCheck(bool silent);
  // Refused at once, with the installation's own error, while another
  // installation holds the lock: nothing is downloaded or replaced.
  void runUpdate(const AppUpdateService::Manifest& manifest);
  // While another installation of this window runs (the install guide's),
  // "Download & Install" is disabled.
  void setOtherInstallRunning(bool running);
  bool isOtherInstallRunning() const { return otherInstallRunning_; }

  // The title row's version text, the release notes' box and the progress
  // bar as shown now (null when absent); the restart alert while it is up.
  QString versionText() const;
  QScrollArea* notesBox() const;
  QProgressBar* progressBar() const;
  QMessageBox* restartAlert() const { return restartAlert_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void setPhase(Phase phase);
  void refresh();
  QWidget* makeContent();
  void finishUpdate(std::optional<AppUpdateService::InstallFailure> failure,
                    std::unique_ptr<InputMethodInstallation::Hold> hold);
  void showRestartAlert();
  void relaunch();

  const std::shared_ptr<AppUpdating> updating_;
  const std::shared_ptr<InputMethodInstallation> installation_;
  Phase phase_;
  // Counts the card's appearances; a quiet check of an earlier one is dropped.
  int appearance_ = 0;
  bool visible_ = false;
  bool otherInstallRunning_ = false;
  QLabel* version_;
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
  QPointer<QMessageBox> restartAlert_;
  std::function<void()> onPhaseChange_;
  // Outlives the card in pending callbacks: false once it is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivela
