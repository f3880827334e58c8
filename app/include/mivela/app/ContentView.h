#pragma once
// The root of the host window: the first-run stages (introduction, install
// guide) and then the settings window. It owns the window's settings
// model, seeds the shared lexicon database, offers an update of the input
// method whenever the settings window shows an installed copy that is
// missing or of another version, reports the update and offers to restart
// the input method. The window only moves forward through its stages: the
// install guide's way on seeds the database and moves on once the input
// method is installed, or says that it is not.
// Main thread; slow installation and seeding work runs on worker threads
// and comes back through the event loop.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "mivela/app/AppUpdating.h"
#include "mivela/app/DetailView.h"
#include "mivela/app/InputMethodInstallation.h"
#include "mivela/app/SettingsTab.h"
#include "mivela/app/SharedDatabaseSeeder.h"

class QLabel;
class QStackedWidget;

namespace mivela {

class InstallGuideView;
class KeyboardSettingsStore;
class MainSettingsView;
class UserDefaults;

struct ContentViewServices {
  // Where "hasSeenIntro" and "hasCompletedInstallation" live.
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<InputMethodInstallation> installation;
  // The host's self-update, for the install guide's update card.
  std::shared_ptr<AppUpdating> updating;
  SharedDatabaseSeeder seeder;
  // The window's own settings model (default mode chinesePreview).
  std::function<std::unique_ptr<KeyboardSettingsStore>()> makeSettings;
  SettingsPageServices pages = {};
};

class ContentView : public QWidget {
 public:
  static constexpr std::string_view kHasSeenIntroKey = "hasSeenIntro";
  static constexpr std::string_view kHasCompletedInstallationKey = "hasCompletedInstallation";

  enum class Stage { onboarding, installGuide, settings };

  ContentView(ContentViewServices services, std::optional<SettingsTab> requestedTab, QWidget* parent = nullptr);
  ~ContentView() override;

  Stage stage() const;
  // A page asked for (the settings address, or the update offer); shown
  // once the settings window is there.
  void setRequestedTab(std::optional<SettingsTab> tab);
  std::optional<SettingsTab> requestedTab() const { return requestedTab_; }

  KeyboardSettingsStore& settings() { return *settings_; }
  MainSettingsView* settingsView() const { return settingsView_; }
  QWidget* stageWidget() const;
  const std::optional<QString>& manualHint() const { return manualHint_; }

  // The alerts, while they are up.
  QMessageBox* updateOfferAlert() const { return updateOffer_; }
  QMessageBox* updateResultAlert() const { return updateResult_; }
  QMessageBox* restartAlert() const { return restart_; }

  void finishOnboarding();
  void finishManualInstall();
  void checkInputMethodState();
  void applyInputMethodState(const IMEInstallService::UpdateState& state);
  void updateInputMethod();
  void handleUpdateResult(const IMEInstallService::InstallResult& result);
  void acknowledgeUpdateResult();
  void restartInputMethod();

 private:
  QWidget* makeStagePage(const char* titleKey, const char* buttonKey, std::function<void()> action);
  InstallGuideView* makeInstallGuide(std::function<void()> onComplete);
  void showStage();
  void setManualHint(std::optional<QString> hint);
  QMessageBox* makeAlert(const QString& title, const QString& message);

  ContentViewServices services_;
  std::unique_ptr<KeyboardSettingsStore> settings_;
  std::optional<SettingsTab> requestedTab_;
  bool showSettings_ = false;
  bool showIntro_ = false;
  bool pendingRestartAfterUpdate_ = false;
  std::optional<QString> manualHint_;
  // The install guide's button is at work (installing, seeding).
  bool isFinishingInstall_ = false;
  QStackedWidget* stages_;
  QWidget* onboarding_ = nullptr;
  InstallGuideView* installGuide_ = nullptr;
  MainSettingsView* settingsView_ = nullptr;
  QPointer<QMessageBox> updateOffer_;
  QPointer<QMessageBox> updateResult_;
  QPointer<QMessageBox> restart_;
};

}  // namespace mivela
