/*
 * Leads the user through the host window's stages: introduction, install guide, then settings. Two
 * flags decide the stage, and showStage() builds the page for it on first use and keeps it in the
 * stack. Entering the settings starts a check of the installed input method, which can lead from
 * an update offer to the installation, its result and a restart offer. Slow work runs on detached
 * workers that hold copies of what they need; flags and widgets are touched on the main thread.
 */
#include "mivela/app/ContentView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>
#include <thread>

#include "mivela/app/HostText.h"
#include "mivela/app/MainSettingsView.h"
#include "mivela/app/install/InstallGuideView.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

// Serves twice: as the minimum width of the window and as the minimum height of the install guide.
constexpr int kMinimumSide = 777;

// Runs `work` on a worker thread and `done` with its result on the main
// thread, unless `view` is gone by then.
template <typename Result>
void runInBackground(QPointer<ContentView> view, std::function<Result()> work, std::function<void(Result)> done) {
  // Nobody joins the thread, so `work` must own what it uses and must not touch the view. It must
  // not throw either: an exception leaving a thread's function ends the program.
  std::thread([view, work = std::move(work), done = std::move(done)] {
    Result result = work();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [view, done, result = std::move(result)] {
          // Tested on the main thread, where widgets are destroyed, so the view cannot vanish
          // between the test and the call.
          if (view) done(result);
        },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace

// settings_ is made from services_, so services_ has to be declared before it in the class. The
// tab is kept until a settings page exists to take it.
ContentView::ContentView(ContentViewServices services, std::optional<SettingsTab> requestedTab, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      settings_(services_.makeSettings()),
      requestedTab_(requestedTab),
      stages_(new QStackedWidget(this)) {
  if (!services_.installation || !services_.updating || !services_.onboarding.workspace) {
    throw std::invalid_argument("the host window needs its installation, update and desktop services");
  }
  if (!services_.onboarding.defaults) services_.onboarding.defaults = services_.defaults;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stages_);
  setMinimumWidth(kMinimumSide);
  // Decided once, when the window is made.
  showSettings_ = services_.defaults->boolForKey(kHasCompletedInstallationKey) || services_.installation->isInstalled();
  // The introduction counts only while the settings are not due. Not installed and never seen
  // gives the introduction; not installed but seen gives the guide; a completed or detected
  // installation gives the settings, whatever the intro key says.
  showIntro_ = !showSettings_ && !services_.defaults->boolForKey(kHasSeenIntroKey);
  showStage();
}

ContentView::~ContentView() = default;

// The settings flag wins over the introduction flag. To change the stage, set the flag and then
// call showStage(); setting the flag alone leaves the old page up.
ContentView::Stage ContentView::stage() const {
  if (showSettings_) return Stage::settings;
  return showIntro_ ? Stage::onboarding : Stage::installGuide;
}

QWidget* ContentView::stageWidget() const { return stages_->currentWidget(); }

void ContentView::showStage() {
  switch (stage()) {
    case Stage::onboarding:
      if (!onboarding_) {
        onboarding_ = new OnboardingView(services_.onboarding, hostText("Onboarding_StartInstall"),
                                         [this] { finishOnboarding(); });
        stages_->addWidget(onboarding_);
      }
      stages_->setCurrentWidget(onboarding_);
      return;
    case Stage::installGuide:
      if (!installGuide_) {
        installGuide_ = makeInstallGuide([this] { finishManualInstall(); });
        installGuide_->setMinimumHeight(kMinimumSide);
        stages_->addWidget(installGuide_);
      }
      stages_->setCurrentWidget(installGuide_);
      return;
    case Stage::settings:
      if (!settingsView_) {
        // The gaps are filled in a copy, so services_ keeps what the caller passed. A guide made
        // for the settings gets no completion callback, as there is no later stage to lead to.
        auto pages = services_.pages;
        if (!pages.makeInstallGuide) pages.makeInstallGuide = [this] { return makeInstallGuide(nullptr); };
        if (!pages.voiceDefaults) pages.voiceDefaults = services_.defaults;
        if (!pages.syncFolder.defaults) pages.syncFolder.defaults = services_.defaults;
        if (!pages.installation) pages.installation = services_.installation;
        settingsView_ = new MainSettingsView(*settings_, requestedTab_, std::move(pages));
        stages_->addWidget(settingsView_);
      }
      stages_->setCurrentWidget(settingsView_);
      // Runs even when the constructor opens the settings directly: the answer comes through the
      // event loop, so it finds a finished window.
      checkInputMethodState();
      return;
  }
}

// The guide comes without a parent, and whoever places it takes it over. Its restart callback
// holds `this`, so it must not be called after the view is gone.
InstallGuideView* ContentView::makeInstallGuide(std::function<void()> onComplete) {
  return new InstallGuideView({.installation = services_.installation,
                               .updating = services_.updating,
                               .restartInputMethod = [this] { restartInputMethod(); }},
                              std::move(onComplete));
}

// Remembering the tab matters while the introduction or guide is up: the settings page receives it
// when it is made. An existing page is told at once.
void ContentView::setRequestedTab(std::optional<SettingsTab> tab) {
  requestedTab_ = tab;
  if (settingsView_) settingsView_->setInitialTab(tab);
}

void ContentView::finishOnboarding() {
  // Stored before the stage changes, so the next start goes to the guide even if the installation
  // is never finished.
  services_.defaults->set(kHasSeenIntroKey, PropertyValue(true));
  showIntro_ = false;
  showStage();
}

void ContentView::setManualHint(std::optional<QString> hint) {
  manualHint_ = std::move(hint);
  // Reaches the guide of the install stage; one made for the settings page is not tracked here.
  if (installGuide_) installGuide_->setCompletionHint(manualHint_);
}

void ContentView::finishManualInstall() {
  // A second press while the worker is busy is dropped. The flag needs no lock, since it is set
  // here and cleared in the callback, both on the main thread.
  if (isFinishingInstall_) return;
  isFinishingInstall_ = true;
  setManualHint(std::nullopt);
  // The guide's own button installs; this one leads on once the input
  // method is there. The copy of the lexicon takes seconds: on a worker,
  // the window stays responsive.
  auto installation = services_.installation;
  const SharedDatabaseSeeder seeder = services_.seeder;
  runInBackground<bool>(
      this,
      [installation, seeder] {
        // Without the input method nothing is copied, and the false result brings up the hint so
        // that the user can try again.
        if (!installation->isInstalled()) return false;
        seeder.seed();
        return true;
      },
      [this](bool installed) {
        isFinishingInstall_ = false;
        if (!installed) {
          setManualHint(hostText("Manual_Not_Detected"));
          return;
        }
        // Written only after the copy has returned. From then on a start goes to the settings
        // without asking whether the input method is installed.
        services_.defaults->set(kHasCompletedInstallationKey, PropertyValue(true));
        setManualHint(std::nullopt);
        showSettings_ = true;
        showStage();
      });
}

void ContentView::checkInputMethodState() {
  auto installation = services_.installation;
  runInBackground<IMEInstallService::UpdateState>(
      this,
      [installation] {
        // However it was installed, the input method's menu reaches this
        // host's settings.
        if (installation->isInstalled()) installation->registerSettingsHandler();
        return installation->updateState();
      },
      [this](IMEInstallService::UpdateState state) { applyInputMethodState(state); });
}

// The box deletes itself when closed, so a pointer kept to it must be one that turns null, such as
// QPointer. It comes without buttons: the caller adds them and shows it with open(), which returns
// at once.
QMessageBox* ContentView::makeAlert(const QString& title, const QString& message) {
  auto* alert = new QMessageBox(QMessageBox::NoIcon, title, message, QMessageBox::NoButton, this);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  return alert;
}

// Two states lead to an offer, a missing input method and an outdated one. Any other state returns
// early and leaves both the boxes and the chosen tab alone.
void ContentView::applyInputMethodState(const IMEInstallService::UpdateState& state) {
  using Kind = IMEInstallService::UpdateState::Kind;
  QString message;
  if (state.kind == Kind::notInstalled) {
    message = hostText("IME_Not_Installed_Message");
  } else if (state.kind == Kind::updateAvailable) {
    message = hostText("Install_Guide_Text") + QStringLiteral("\n\n") + hostText("Update_Guide_Text");
  } else {
    return;
  }
  // An offer still open from an earlier check is closed first, so that offers do not pile up.
  if (updateOffer_) updateOffer_->close();
  updateOffer_ = makeAlert(hostText("IME_Update_Alert_Title"), message);
  auto* update = updateOffer_->addButton(hostText("Open_Folder"), QMessageBox::AcceptRole);
  update->setObjectName(QStringLiteral("update"));
  updateOffer_->addButton(hostText("Later"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("later"));
  connect(update, &QPushButton::clicked, this, [this] { updateInputMethod(); });
  updateOffer_->open();
  // The page behind the box moves to the install guide whichever button is pressed later.
  setRequestedTab(SettingsTab::installGuide);
}

void ContentView::updateInputMethod() {
  auto installation = services_.installation;
  const SharedDatabaseSeeder seeder = services_.seeder;
  runInBackground<IMEInstallService::InstallResult>(
      this,
      [installation, seeder] {
        // Seeding comes first, so the shared data is in place before the new bundle is.
        seeder.seed();
        return installation->installEmbeddedBundle();
      },
      [this](IMEInstallService::InstallResult result) { handleUpdateResult(result); });
}

void ContentView::handleUpdateResult(const IMEInstallService::InstallResult& result) {
  QString message;
  if (const auto* error = std::get_if<IMEInstallService::InstallError>(&result)) {
    message = QString::fromStdString(error->localizedDescription());
    setRequestedTab(SettingsTab::installGuide);
  } else {
    const auto& info = std::get<IMEInstallService::IMEBundleInfo>(result);
    // Version 1.2, build 34 and hash ab12 read "1.2 (34) #ab12". The flag set below makes the
    // restart offer follow once this message is acknowledged; an error does not set it.
    message = hostText("IME_Update_Success", QString::fromStdString(info.shortVersion + " (" + info.buildVersion + ") #" +
                                                                    info.executableHash));
    pendingRestartAfterUpdate_ = true;
  }
  if (updateResult_) updateResult_->close();
  updateResult_ = makeAlert(hostText("IME_Update_Title"), message);
  auto* ok = updateResult_->addButton(hostText("OK"), QMessageBox::RejectRole);
  ok->setObjectName(QStringLiteral("ok"));
  connect(ok, &QPushButton::clicked, this, [this] { acknowledgeUpdateResult(); });
  updateResult_->open();
}

void ContentView::acknowledgeUpdateResult() {
  if (updateResult_) updateResult_->close();
  if (!pendingRestartAfterUpdate_) return;
  // Cleared before the offer opens, so one successful update asks for a restart once.
  pendingRestartAfterUpdate_ = false;
  restart_ = makeAlert(hostText("Install_Completed"), hostText("Restart_Required_Message"));
  auto* now = restart_->addButton(hostText("Restart_Now"), QMessageBox::DestructiveRole);
  now->setObjectName(QStringLiteral("restart"));
  restart_->addButton(hostText("Restart_Later"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("later"));
  connect(now, &QPushButton::clicked, this, [this] { restartInputMethod(); });
  restart_->open();
}

void ContentView::restartInputMethod() {
  auto installation = services_.installation;
  // The worker holds its own share of the installation service, so closing the window does not cut
  // the restart short. Its outcome is not reported back.
  std::thread([installation] { installation->restartInputMethod(); }).detach();
}

}  // namespace mivela
