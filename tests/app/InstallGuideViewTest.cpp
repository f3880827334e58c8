// The install guide and its update card, offscreen, over a fake update
// service and a fake installation.

#include "mivela/app/install/InstallGuideView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/HostTestSupport.h"
#include "mivela/app/HostText.h"
#include "mivela/app/MainSettingsView.h"
#include "mivela/app/install/AppUpdateSection.h"
#include "mivela/platform/HttpClient.h"

namespace mivela {
namespace {

using Case = AppUpdateSection::Phase::Case;
using Manifest = AppUpdateService::Manifest;

// Newer than the fake bundle's 1.0 (1). Nothing is fetched from the address, since the fake only
// records the manifest.
Manifest offered(std::optional<std::string> notes = std::nullopt) {
  return {.shortVersion = "2.0", .buildVersion = "2", .downloadURL = "https://dl.example.test/u.zip", .sha256 = "ab",
          .releaseNotes = std::move(notes), .minimumSystemVersion = std::nullopt};
}

AppUpdateService::UpdateError offline() {
  return {.kind = AppUpdateService::UpdateError::Kind::network, .text = "no connection"};
}

// findChild also finds hidden children, so a null result means that the label is not in the tree
// at all.
QLabel* labelNamed(QWidget& widget, const char* name) { return widget.findChild<QLabel*>(QString::fromLatin1(name)); }

// The search goes by object name and not by text, so it works in either interface language.
QPushButton* buttonNamed(QWidget& widget, const char* name) {
  return widget.findChild<QPushButton*>(QString::fromLatin1(name));
}

// The first widget of the type under `root` (these widgets have no meta
// object of their own for findChild).
template <class T>
T* findWidget(QWidget& root) {
  // The search covers the whole subtree but not `root` itself.
  for (auto* child : root.findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<T*>(child)) return found;
  }
  return nullptr;
}

// Every button on screen says what it does to assistive technology.
void expectAccessibleButtons(QWidget& widget) {
  for (auto* button : widget.findChildren<QAbstractButton*>()) {
    // Hidden buttons are passed over, so show the widget first; otherwise this passes without
    // having looked at a button.
    if (button->isVisible()) {
      EXPECT_FALSE(button->accessibleName().isEmpty()) << button->text().toStdString();
    }
  }
}

struct AppUpdateSectionTest : test::HostWindowFixture {
  // The card comes back hidden, and its first check starts with show(), so a test can still set
  // the fake's answers after this call.
  std::unique_ptr<AppUpdateSection> card() {
    auto made = std::make_unique<AppUpdateSection>(updating, installation);
    made->resize(520, 300);
    return made;
  }
  // Starts an update of `manifest` from its offer.
  void offer(AppUpdateSection& section, const Manifest& manifest) {
    // The answer has to be in place before show(), whose quiet check the fake completes within the
    // call. This needs holdChecks to be off, or the phase would not yet be available.
    updating->checkResult = std::optional<Manifest>(manifest);
    section.show();
    ASSERT_EQ(section.phase().kind, Case::available);
  }
  // An absent label gives an empty string, so a comparison fails with a message instead of reading
  // through null.
  QString downloadingText(AppUpdateSection& section) {
    auto* text = labelNamed(section, "downloading");
    return text ? text->text() : QString();
  }
};

TEST_F(AppUpdateSectionTest, ChecksQuietlyOnShowAndOnRequest) {
  {
    SCOPED_TRACE("a quiet check offline stays idle with no error");
    updating->checkResult = offline();
    auto section = card();
    section->show();
    EXPECT_EQ(updating->checks, 1);
    EXPECT_EQ(section->phase().kind, Case::idle);
    EXPECT_EQ(labelNamed(*section, "failure"), nullptr);
    ASSERT_NE(buttonNamed(*section, "check"), nullptr);

    // Traces add up until their scope ends, so a failure further down prints the earlier ones as
    // well; the newest names the step at hand.
    SCOPED_TRACE("a check on request offline shows why, with the check button");
    buttonNamed(*section, "check")->click();
    EXPECT_EQ(section->phase().kind, Case::failed);
    auto* failure = labelNamed(*section, "failure");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text().toStdString(), offline().localizedDescription());
    EXPECT_EQ(failure->palette().color(QPalette::WindowText), QColor(255, 149, 0));
    EXPECT_NE(buttonNamed(*section, "check"), nullptr);
    expectAccessibleButtons(*section);

    SCOPED_TRACE("nothing newer: up to date");
    updating->checkResult = std::optional<Manifest>();
    buttonNamed(*section, "check")->click();
    EXPECT_EQ(section->phase().kind, Case::upToDate);
    EXPECT_NE(buttonNamed(*section, "check"), nullptr);

    SCOPED_TRACE("shown again: another quiet check");
    section->hide();
    updating->checkResult = std::optional<Manifest>(offered());
    section->show();
    // Four checks: the first show, two clicks and the second show. Hiding the card starts none.
    EXPECT_EQ(updating->checks, 4);
    EXPECT_EQ(section->phase().kind, Case::available);
  }
  {
    SCOPED_TRACE("a quiet check that ends after the card was hidden is dropped");
    // Set before show(), because the check starts there and would otherwise be answered at once.
    updating->holdChecks = true;
    auto section = card();
    section->show();
    section->hide();
    updating->heldChecks.back()(std::optional<Manifest>(offered()));
    EXPECT_EQ(section->phase().kind, Case::idle);
  }
}

TEST_F(AppUpdateSectionTest, ReleaseNotesShowOnlyWhenThereAreAnyAndScrollInAFixedBox) {
  // Absent and empty notes are different values of the optional, but neither may produce a box.
  for (const auto& notes : std::vector<std::optional<std::string>>{std::nullopt, std::string()}) {
    auto section = card();
    offer(*section, offered(notes));
    EXPECT_EQ(section->notesBox(), nullptr);
    ASSERT_NE(buttonNamed(*section, "download-install"), nullptr);
  }
  std::string longNotes;
  // Sixty lines are far more than a box of 100 can show, so a scroll range above zero proves that
  // the text overflows inside the box instead of stretching the card.
  for (int i = 0; i < 60; ++i) longNotes += "Line " + std::to_string(i) + " of the release notes\n";
  auto section = card();
  offer(*section, offered(longNotes));
  // Pending layout events have to run before the box's height and scroll range can be relied on.
  QApplication::processEvents();
  auto* box = section->notesBox();
  ASSERT_NE(box, nullptr);
  EXPECT_LE(box->height(), 100);
  EXPECT_GT(box->verticalScrollBar()->maximum(), 0);
  EXPECT_LE(section->width(), 520);
  expectAccessibleButtons(*section);
}

TEST_F(AppUpdateSectionTest, TheDownloadShowsWholePercentsAndTheNewVersionAfterwards) {
  auto section = card();
  offer(*section, offered());
  // The fake only records the download, so the card stays in this phase until the test runs the
  // completion.
  buttonNamed(*section, "download-install")->click();
  ASSERT_EQ(updating->downloaded.size(), 1u);
  EXPECT_EQ(section->phase().kind, Case::downloading);
  EXPECT_EQ(downloadingText(*section), hostText("Update_Downloading", std::vector<HostTextArgument>{std::int64_t{0}}));
  ASSERT_NE(section->progressBar(), nullptr);
  // 99.9 percent is cut down to 99; rounding it to 100 would announce a finished download too
  // early.
  updating->downloadProgress(0.999);
  EXPECT_EQ(downloadingText(*section), "Downloading… 99%");
  // No announced length: nothing until the file is in place.
  updating->downloadProgress(1.0);
  EXPECT_EQ(downloadingText(*section), "Downloading… 100%");
  EXPECT_EQ(section->progressBar()->value(), section->progressBar()->maximum());

  // The bundle on disk is the new version now.
  updating->info = {{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", "2"}};
  // No failure means that the download succeeded. The card moves to installing within this call,
  // but the install's result arrives through the event loop, hence the wait. `info` was changed
  // beforehand so that the version line can pick up 2.0 (2).
  updating->downloadCompletion(std::nullopt);
  EXPECT_EQ(section->phase().kind, Case::installing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return section->phase().kind == Case::done; }, 5000));
  EXPECT_EQ(installation->installs.load(), 1);
  EXPECT_EQ(section->versionText(), "Current version 2.0 (2)");
  ASSERT_NE(section->restartAlert(), nullptr);
  expectAccessibleButtons(*section->restartAlert());

  // Later: the card stays done, nothing restarts.
  buttonNamed(*section->restartAlert(), "later")->click();
  // The alert may close only after the click has returned, so its end is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return section->restartAlert() == nullptr; }, 2000));
  EXPECT_EQ(section->phase().kind, Case::done);
  EXPECT_EQ(updating->relaunches, 0);
}

TEST_F(AppUpdateSectionTest, RelaunchRunsFromTheAlertAndAFailureToStartShowsOnTheCard) {
  auto section = card();
  offer(*section, offered());
  buttonNamed(*section, "download-install")->click();
  updating->downloadCompletion(std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return section->restartAlert() != nullptr; }, 5000));
  buttonNamed(*section->restartAlert(), "relaunch")->click();
  EXPECT_EQ(updating->relaunches, 1);

  // relaunch() reads this when it is called, so it has to be set before the second click on the
  // alert's button.
  updating->relaunchFailure = "cannot start /x: No such file or directory";
  // Starts the second round directly, without another check or offer.
  section->runUpdate(offered());
  updating->downloadCompletion(std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return section->restartAlert() != nullptr; }, 5000));
  buttonNamed(*section->restartAlert(), "relaunch")->click();
  EXPECT_EQ(updating->relaunches, 2);
  // The fake's relaunch answers within the click, so the failure can be read without a wait.
  EXPECT_EQ(section->phase().kind, Case::failed);
  EXPECT_EQ(section->phase().message.toStdString(), *updating->relaunchFailure);
}

// Each block makes its own card, but all share the fixture's fakes, so what one block sets lasts
// into the next: the InstallError and the held checks stay in force to the end. The order of the
// blocks matters for that reason.
TEST_F(AppUpdateSectionTest, FailuresAndOverlappingChecks) {
  {
    SCOPED_TRACE("a failed download shows its description");
    auto section = card();
    offer(*section, offered());
    buttonNamed(*section, "download-install")->click();
    updating->downloadCompletion(AppUpdateService::InstallFailure(
        AppUpdateService::UpdateError{.kind = AppUpdateService::UpdateError::Kind::hashMismatch}));
    EXPECT_EQ(section->phase().kind, Case::failed);
    // A failed download must not reach the installation. The count can be 0 only because no
    // earlier block has installed anything.
    EXPECT_EQ(installation->installs.load(), 0);
  }
  {
    SCOPED_TRACE("the input method's installation fails: its text, no alert");
    installation->result = IMEInstallService::InstallError{.kind = IMEInstallService::InstallError::Kind::copyFailed,
                                                           .message = "disk full"};
    auto section = card();
    offer(*section, offered());
    buttonNamed(*section, "download-install")->click();
    updating->downloadCompletion(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->phase().kind == Case::failed; }, 5000));
    EXPECT_TRUE(section->phase().message.contains("disk full"));
    // An absence cannot be waited for, so events run for 50 ms to give an unwanted alert time to
    // appear.
    QTest::qWait(50);
    EXPECT_EQ(section->restartAlert(), nullptr);
  }
  {
    SCOPED_TRACE("a quiet check that ends mid-download leaves the download");
    updating->holdChecks = true;
    auto section = card();
    section->show();
    // The earlier blocks had their checks answered at once, so this card's check is the only one
    // held.
    ASSERT_EQ(updating->heldChecks.size(), 1u);
    section->runUpdate(offered());
    updating->downloadProgress(0.5);
    // The late answer carries an offer, which would put the download button back if the card took
    // it. The whole phase is compared, so the fraction of 0.5 has to survive as well.
    updating->heldChecks.back()(std::optional<Manifest>(offered()));
    EXPECT_EQ(section->phase(), (AppUpdateSection::Phase{.kind = Case::downloading, .fraction = 0.5}));
    EXPECT_EQ(buttonNamed(*section, "download-install"), nullptr);
  }
  {
    SCOPED_TRACE("a bundle without version keys shows 0 for each");
    // Both version lookups now return nullopt.
    updating->info.clear();
    auto section = card();
    EXPECT_EQ(section->versionText(), "Current version 0 (0)");
  }
}

// Uses the real update service with an empty deployment in place of the fake. Its answers come
// through the queue made here and not through Qt's event loop, so the test pumps that queue
// itself. The queue is declared first because the client and the service refer to it and have to
// be destroyed before it.
TEST_F(AppUpdateSectionTest, ABuildWithoutAnUpdateAddressSaysSoInTheInterfaceLanguage) {
  MainQueue queue;
  // Makes this thread the one that runs the queue's work, which the pumpUntil calls below depend
  // on.
  queue.bindToCurrentThread();
  HttpClient client(queue);
  auto service = std::make_shared<AppUpdateService>(client, queue, UpdateDeployment{}, dir / "mivelakeyboard.app");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"en", "This build has no update address, so it cannot look for updates."},
      {"zh-Hans", "此版本未配置更新地址，无法检查更新。"}};
  for (const auto& [language, text] : expected) {
    SCOPED_TRACE(language);
    // Set before the card is made, so that its texts are looked up in this language.
    test::setInterfaceLanguage(language);
    AppUpdateSection section(makeAppUpdating(service), installation);
    section.show();
    // The quiet check shows nothing.
    queue.pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    // The predicate above is never true, so the queue ran for the full 50 ms and the quiet check
    // had time to fail unseen. The click below repeats the check on request, and that failure has
    // to show.
    EXPECT_EQ(section.phase().kind, Case::idle);
    buttonNamed(section, "check")->click();
    ASSERT_TRUE(queue.pumpUntil([&] { return section.phase().kind == Case::failed; }));
    EXPECT_EQ(labelNamed(section, "failure")->text().toStdString(), text);
  }
  // The language lives in the process-wide defaults, so it is put back for whatever runs next.
  test::setInterfaceLanguage("en");
}

struct InstallGuideViewTest : test::HostWindowFixture {
  // Without `onComplete` the guide has no completion button; with one it acts as a first-run
  // stage. The guide and the update card inside it work on the same fakes, so the install count
  // covers both.
  std::unique_ptr<InstallGuideView> guide(std::function<void()> onComplete = nullptr) {
    auto made = std::make_unique<InstallGuideView>(
        InstallGuideServices{.installation = installation, .updating = updating, .restartInputMethod = [this] {
                               // Counts restarts asked for through the guide's callback,
                               // separately from the fake installation's own counter.
                               ++restarts;
                             }},
        std::move(onComplete));
    made->resize(800, 777);
    return made;
  }
  int restarts = 0;
};

TEST_F(InstallGuideViewTest, InstallsOnAWorkerThenShowsTheBundleAndOffersARestart) {
  // Keeps the install going while the checks right after the click look at the busy state.
  installation->installDelay = std::chrono::milliseconds(300);
  auto page = guide();
  page->show();
  EXPECT_EQ(page->completionButton(), nullptr);
  page->installButton()->click();
  EXPECT_TRUE(page->isInstalling());
  EXPECT_FALSE(page->installButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isInstalling(); }, 5000));
  EXPECT_TRUE(page->installButton()->isEnabled());
  EXPECT_EQ(page->installHint(), hostText("Install_Success_Hint"));
  auto* hint = labelNamed(*page, "install-hint");
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor(255, 149, 0));
  // A successful install reveals the bundle once; the test of a failed install expects 0.
  EXPECT_EQ(installation->reveals.load(), 1);
  ASSERT_NE(page->restartAlert(), nullptr);
  expectAccessibleButtons(*page->restartAlert());
  buttonNamed(*page->restartAlert(), "restart")->click();
  // The alert's button goes through the callback given to the guide, so the fixture's counter is
  // the one to look at.
  EXPECT_EQ(restarts, 1);
}

TEST_F(InstallGuideViewTest, AFailedInstallSaysWhyAndLetsTheUserTryAgain) {
  installation->installDelay = std::chrono::milliseconds(100);
  // The message is empty, so the hint expected below has to come from the error's kind.
  installation->result = IMEInstallService::InstallError{.kind = IMEInstallService::InstallError::Kind::embeddedMissing,
                                                         .message = {}};
  auto page = guide();
  page->show();
  page->installButton()->click();
  EXPECT_FALSE(page->installButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isInstalling(); }, 5000));
  EXPECT_TRUE(page->installButton()->isEnabled());
  EXPECT_EQ(page->installHint(), hostText("IME_Err_Embedded_Not_Found"));
  // Gives an alert that should not come 50 ms in which to show itself.
  QTest::qWait(50);
  EXPECT_EQ(page->restartAlert(), nullptr);
  EXPECT_EQ(installation->reveals.load(), 0);
}

// The card's update and the guide's own install must not overlap. This test covers the card
// holding back the guide's button; the next one covers the reverse.
TEST_F(InstallGuideViewTest, TheInstallButtonWaitsWhileTheUpdateCardUpdatesAndInstalls) {
  updating->checkResult = std::optional<Manifest>(offered());
  // Applies to the install that the card starts after its download, and keeps it busy while the
  // button is checked.
  installation->installDelay = std::chrono::milliseconds(300);
  auto page = guide();
  page->show();
  ASSERT_EQ(page->updateSection()->phase().kind, Case::available);
  EXPECT_TRUE(page->installButton()->isEnabled());
  buttonNamed(*page->updateSection(), "download-install")->click();
  // The new bundle may be swapped in at any moment: nothing copies from it.
  EXPECT_FALSE(page->installButton()->isEnabled());
  updating->downloadCompletion(std::nullopt);
  // The button has to stay disabled across the change from downloading to installing, without a
  // gap in which a second install could start.
  ASSERT_EQ(page->updateSection()->phase().kind, Case::installing);
  EXPECT_FALSE(page->installButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->updateSection()->phase().kind == Case::done; }, 5000));
  EXPECT_TRUE(page->installButton()->isEnabled());
  // The one install is the card's own, since the guide's button was never clicked.
  EXPECT_EQ(installation->installs.load(), 1);
}

TEST_F(InstallGuideViewTest, TheUpdateCardOffersNoDownloadWhileTheGuideInstalls) {
  // The guide's result lands through the event loop, which runs only in
  // the waits below: until then its install is running.
  updating->checkResult = std::optional<Manifest>(offered());
  auto page = guide();
  page->show();
  ASSERT_EQ(page->updateSection()->phase().kind, Case::available);
  ASSERT_TRUE(buttonNamed(*page->updateSection(), "download-install")->isEnabled());
  page->installButton()->click();
  ASSERT_TRUE(page->isInstalling());
  EXPECT_FALSE(buttonNamed(*page->updateSection(), "download-install")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isInstalling(); }, 5000));
  // The offer outlasts the guide's install: the same button comes back to life without a new
  // check.
  EXPECT_TRUE(buttonNamed(*page->updateSection(), "download-install")->isEnabled());

  SCOPED_TRACE("an offer that arrives while the guide installs comes disabled");
  // From here on checks are held, so hiding and showing the card starts one whose answer the test
  // can place in the middle of an install.
  updating->holdChecks = true;
  page->updateSection()->hide();
  page->updateSection()->show();
  // The check of the first show was answered at once and never held, so this is the only one.
  ASSERT_EQ(updating->heldChecks.size(), 1u);
  page->installButton()->click();
  ASSERT_TRUE(page->isInstalling());
  // No events have run since the click, so the guide still counts as installing when the offer
  // arrives.
  updating->heldChecks.back()(std::optional<Manifest>(offered()));
  ASSERT_EQ(page->updateSection()->phase().kind, Case::available);
  EXPECT_FALSE(buttonNamed(*page->updateSection(), "download-install")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isInstalling(); }, 5000));
  EXPECT_TRUE(buttonNamed(*page->updateSection(), "download-install")->isEnabled());
  // The offers were only shown and never accepted, so no download may have started.
  EXPECT_TRUE(updating->downloaded.empty());
}

TEST_F(InstallGuideViewTest, TheWayOnExistsOnlyAsAFirstRunStageAndEveryButtonIsNamed) {
  int completed = 0;
  // Passing a callback is what gives the guide its completion button; the guide of the first
  // install test has none.
  auto stage = guide([&] { ++completed; });
  stage->show();
  ASSERT_NE(stage->completionButton(), nullptr);
  stage->completionButton()->click();
  EXPECT_EQ(completed, 1);
  stage->setCompletionHint(hostText("Manual_Not_Detected"));
  EXPECT_TRUE(labelNamed(*stage, "manual-hint")->isVisible());
  expectAccessibleButtons(*stage);
  // The boxes never grow past 520 points, however wide the window.
  stage->resize(1400, 900);
  // The new size reaches the boxes through layout events, so these have to run before the widths
  // are read.
  QApplication::processEvents();
  EXPECT_LE(stage->findChild<QWidget*>("install-box")->width(), 520);
  EXPECT_LE(stage->updateSection()->width(), 520);
}

TEST_F(InstallGuideViewTest, Screenshots) {
  installation->installed = true;
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    // A new view for each language, made after the language is set.
    ContentView view(services(), SettingsTab::installGuide);
    view.resize(1000, 800);
    view.show();
    ASSERT_NE(view.settingsView(), nullptr);
    // The page may be built after show() has returned, so it is waited for before the lookups
    // below use it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return findWidget<InstallGuideView>(view) != nullptr; }, 2000));
    // The fake's default answer is that nothing is newer. A quiet check leaves the card idle then,
    // while a check on request would show it as up to date.
    EXPECT_EQ(findWidget<AppUpdateSection>(view)->phase().kind, Case::idle);
    EXPECT_EQ(findWidget<InstallGuideView>(view)->completionButton(), nullptr);
    saveScreenshot(view, QStringLiteral("settings-install-guide-%1.png").arg(QString::fromLatin1(language)));
  }
  test::setInterfaceLanguage("en");
  updating->checkResult = std::optional<Manifest>(
      offered("• Faster candidate ranking\n• A local voice for reading aloud\n• Fixes for the word history page"));
  // An empty lambda still counts as a callback, so this picture shows the guide as a first-run
  // stage, with its completion button.
  auto page = guide([] {});
  page->show();
  ASSERT_EQ(page->updateSection()->phase().kind, Case::available);
  expectAccessibleButtons(*page);
  saveScreenshot(*page, QStringLiteral("install-guide-update-available-en.png"));
}

}  // namespace
}  // namespace mivela
