/*
 * Takes the host's main window through its stages, from the introduction over the install guide to
 * the settings, and checks the update offers and the handing over of settings addresses. A test
 * sets the stored flags and the fixture's installation object first, because a ContentView picks
 * its stage from them when it is made. Installing and checking for updates answer later through
 * the event loop, so their results are waited for. FirstRunTest puts the real installation service
 * in place of the fixture's object, over folders of its own. The tests of a second start run the
 * built host program as another process against a local socket.
 */
#include "mivela/app/ContentView.h"
#include "mivela/app/DetailView.h"

#include <QLabel>
#include <QListWidget>
#include <QLocalServer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <sstream>

#include "app/HostTestSupport.h"
#include "ime/Subprocess.h"
#include "mivela/app/HostApplication.h"
#include "mivela/app/HostText.h"
#include "mivela/app/MainSettingsView.h"
#include "mivela/app/NavigationStack.h"
#include "mivela/app/about/AboutView.h"
#include "mivela/app/onboarding/PrivacyPolicyView.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty string, so a search in the result
// fails instead of the read.
std::string readText(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

using Stage = ContentView::Stage;
using Kind = IMEInstallService::UpdateState::Kind;

struct ContentViewTest : test::HostWindowFixture {
  // Presses an alert's button by its object name, which does not change with the interface
  // language. A failed ASSERT leaves only this helper; the calling test goes on.
  void click(QMessageBox* alert, const char* button) {
    ASSERT_NE(alert, nullptr);
    auto* target = alert->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(target, nullptr) << button;
    target->click();
  }
};

// A completed installation or an input method that is present leads to the settings, whatever the
// other flags say. Otherwise the introduction decides: seen leads to the guide, not seen to the
// introduction. The third case has neither flag set but an input method installed, and so opens at
// the settings.
TEST_F(ContentViewTest, TheStagesFollowTheFlagsAndTheInstallation) {
  const struct {
    bool completed, seenIntro, installed;
    Stage stage;
  } cases[] = {
      {false, false, false, Stage::onboarding},  {false, true, false, Stage::installGuide},
      {false, false, true, Stage::settings},     {true, false, false, Stage::settings},
      {true, true, true, Stage::settings},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.completed << test.seenIntro << test.installed);
    defaults->set(ContentView::kHasCompletedInstallationKey, PropertyValue(test.completed));
    defaults->set(ContentView::kHasSeenIntroKey, PropertyValue(test.seenIntro));
    installation->installed = test.installed;
    ContentView view(services(), std::nullopt);
    // Read without running the event loop: the stage has to be settled once the constructor
    // returns.
    EXPECT_EQ(view.stage(), test.stage);
  }
}

TEST_F(ContentViewTest, AFirstRunMovesForwardThroughTheStages) {
  // The requested tab is given while there is no settings view yet. It has to be kept through both
  // earlier stages and is checked once the settings appear.
  ContentView view(services(), SettingsTab::about);
  ASSERT_EQ(view.stage(), Stage::onboarding);
  // A single click is enough here, because the introduction has just the privacy page in this
  // language.
  view.stageWidget()->findChild<QPushButton*>("onboarding-forward")->click();
  EXPECT_EQ(view.stage(), Stage::installGuide);
  EXPECT_TRUE(defaults->boolForKey(ContentView::kHasSeenIntroKey));

  // Not installed: the way on stays and says so, under its button.
  view.show();
  // Looked up anew, since the guide's buttons belong to a different stage widget from the
  // introduction's.
  auto* complete = view.stageWidget()->findChild<QPushButton*>("complete");
  ASSERT_NE(complete, nullptr);
  complete->click();
  auto* hint = view.stageWidget()->findChild<QLabel*>("manual-hint");
  ASSERT_NE(hint, nullptr);
  // isVisible holds only when all parents are shown too, which is why the window was shown first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return hint->isVisible(); }, 5000));
  EXPECT_EQ(hint->text(), hostText("Manual_Not_Detected"));
  EXPECT_EQ(view.stage(), Stage::installGuide);
  EXPECT_TRUE(view.manualHint().has_value());
  // Had the flag been stored here, the next start would go to the settings without an input
  // method, as in the fourth case of the table above.
  EXPECT_FALSE(defaults->boolForKey(ContentView::kHasCompletedInstallationKey));

  // A failed install says why under the guide's install button.
  installation->result = IMEInstallService::InstallError{.kind = IMEInstallService::InstallError::Kind::copyFailed,
                                                         .message = "disk full"};
  auto* install = view.stageWidget()->findChild<QPushButton*>("install");
  auto* installHint = view.stageWidget()->findChild<QLabel*>("install-hint");
  install->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return installHint->isVisible(); }, 5000));
  EXPECT_TRUE(installHint->text().contains("disk full")) << installHint->text().toStdString();

  // The guide installs the carried copy; then the way on leads on.
  installation->result = IMEInstallService::IMEBundleInfo{};
  // The same button again, so a failed attempt must leave it usable.
  install->click();
  // Waits for the text and not for visibility, because the hint is already visible with the
  // earlier error.
  ASSERT_TRUE(QTest::qWaitFor([&] { return installHint->text() == hostText("Install_Success_Hint"); }, 5000));
  EXPECT_TRUE(installHint->isVisible());
  EXPECT_FALSE(hint->isVisible()) << "the input method is there now: no \"not detected\" beside the success";
  complete->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.stage() == Stage::settings; }, 5000));
  // One failed and one successful attempt; the button that leads on installed nothing itself.
  EXPECT_EQ(installation->installs.load(), 2);
  EXPECT_TRUE(defaults->boolForKey(ContentView::kHasCompletedInstallationKey));
  ASSERT_NE(view.settingsView(), nullptr);
  EXPECT_EQ(view.settingsView()->selectedTab(), SettingsTab::about) << "the request made before is applied";

  // Installed by other means: the button leads on without installing.
  defaults->set(ContentView::kHasSeenIntroKey, PropertyValue(true));
  // The flags go back to an introduction seen but an installation not completed, which opens a new
  // window at the guide.
  defaults->set(ContentView::kHasCompletedInstallationKey, PropertyValue(false));
  installation->installed = false;
  ContentView again(services(), std::nullopt);
  ASSERT_EQ(again.stage(), Stage::installGuide);
  // Changed only after the window was made, so the button must ask again rather than rely on what
  // was found at the start.
  installation->installed = true;
  again.stageWidget()->findChild<QPushButton*>("complete")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.stage() == Stage::settings; }, 5000));
  EXPECT_EQ(installation->installs.load(), 2);
}

// The real installation service over a private profile: the registry, the
// per-user folder and the desktop entry's places in the test's folder.
struct FirstRunTest : ContentViewTest {
  // These paths follow the layout the input method's own program uses below its data and config
  // folders. The test that runs this program passes dir / "data" and dir / "config" as the XDG
  // folders, so both sides must keep naming the same places.
  FirstRunTest() {
    places.carriedBundle = dir / "host.app/Contents/Library/Input Methods/MivelaKeyboardMacOs.app";
    places.targetDirectory = dir / "data/mivela/Input Methods";
    places.systemBundle = dir / "system/MivelaKeyboardMacOs.app";
    places.registryFile = dir / "config/mivela/input-sources.json";
  }
  std::shared_ptr<InputMethodInstallation> realInstallation(const IMEInstallService& service) {
    // The program path is what the desktop entry has to name; the tests look for it in the written
    // file and do not start it.
    return makeInputMethodInstallation(service, fs::path("/opt/mivela/mivelakeyboard"), handler);
  }
  fs::path handlerFile() const { return handler.applicationsFolder / HostDesktopEntry::kFileName; }

  IMEInstallService::Places places;
  HostDesktopEntry::Places handler{.applicationsFolder = dir / "data/applications",
                                   .mimeAppsList = dir / "config/mimeapps.list"};
  // No waiting and a single scan keep the real service quick, and the empty function keeps it from
  // opening a file manager.
  IMEInstallService::Options options{.registrationWait = std::chrono::milliseconds(0),
                                     .sourceScans = 1,
                                     .scanWait = std::chrono::milliseconds(0),
                                     .showInFileManager = [](const fs::path&) {}};
};

TEST_F(FirstRunTest, AFreshProfileGoesFromTheIntroductionThroughTheGuideToTheSettings) {
  // A carried bundle of the input method.
  fs::create_directories(places.carriedBundle / "Contents/MacOS");
  std::ofstream(places.carriedBundle / "Contents/Info.json")
      << R"({"CFBundleIdentifier": "com.mivela.inputmethod.macos.plugin", "CFBundleExecutable": "MivelaKeyboardMacOs",
            "CFBundleShortVersionString": "1.0", "CFBundleVersion": "1",
            "InputSources": [{"InputSourceID": "com.mivela.inputmethod.macos.plugin.Hans", "Name": "Mivela"}]})";
  // The bundle needs an executable file, and copy_file carries the permissions over with the
  // contents.
  fs::copy_file("/bin/true", places.carriedBundle / "Contents/MacOS/MivelaKeyboardMacOs");
  const IMEInstallService service(places, options);
  auto window = services();
  // Replaced before the services are moved into the view, which from then on works with the real
  // service.
  window.installation = realInstallation(service);

  ContentView view(std::move(window), std::nullopt);
  view.show();
  ASSERT_EQ(view.stage(), Stage::onboarding);
  // The introduction of an English interface: the bundle's privacy policy
  // alone, whose forward button starts the installation.
  auto* onboarding = dynamic_cast<OnboardingView*>(view.stageWidget());
  ASSERT_NE(onboarding, nullptr);
  EXPECT_EQ(onboarding->forwardButton()->text(), hostText("Onboarding_StartInstall"));
  auto* policy = onboarding->findChild<PrivacyPolicyView*>();
  ASSERT_NE(policy, nullptr);
  EXPECT_TRUE(policy->isVisible());
  EXPECT_TRUE(policy->toPlainText().contains("Secret Service"));
  onboarding->forwardButton()->click();
  ASSERT_EQ(view.stage(), Stage::installGuide);
  auto* installHint = view.stageWidget()->findChild<QLabel*>("install-hint");
  view.stageWidget()->findChild<QPushButton*>("install")->click();
  // A longer limit than with the fixture's object, as files are really copied here.
  ASSERT_TRUE(QTest::qWaitFor([&] { return installHint->text() == hostText("Install_Success_Hint"); }, 10000));
  view.stageWidget()->findChild<QPushButton*>("complete")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.stage() == Stage::settings; }, 10000));
  EXPECT_TRUE(fs::exists(service.installedBundlePath() / "Contents/Info.json"));
  // The file check above proves the copy; this asks the service whether it counts that copy as
  // installed.
  EXPECT_TRUE(service.isInstalled());
  // Stored before the about page is shown, so that its rate alert does not come up over the
  // window.
  defaults->set(AboutView::kHasShownRateAlertKey, PropertyValue(true));
  view.settingsView()->select(SettingsTab::about);
  auto* about = view.findChild<AboutView*>();
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  // The settings address of the input method's menu reaches this host.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(handlerFile()); }, 10000));
  EXPECT_NE(readText(handlerFile()).find("/opt/mivela/mivelakeyboard"), std::string::npos);
  // The entry alone is not enough: the scheme must also be assigned to it in the list of default
  // applications.
  EXPECT_NE(readText(handler.mimeAppsList).find("x-scheme-handler/mivelakeyboard=mivelakeyboard.desktop"),
            std::string::npos);
  // Leaves time for an update offer to appear, since one that is merely late would pass the next
  // check.
  QTest::qWait(300);
  EXPECT_EQ(view.updateOfferAlert(), nullptr) << "the copy just installed is up to date";
}

TEST_F(FirstRunTest, AProfileWhereTheInputMethodInstalledItselfOpensAtTheSettings) {
  // The input method's own "--install", in the same profile.
  const fs::path program = fs::path(MIVELA_BUILD_BUNDLE) /
                           "Contents/Library/Input Methods/MivelaKeyboardMacOs.app/Contents/MacOS/MivelaKeyboardMacOs";
  // The environment keeps the program inside the test's folder. The IBus address names a socket
  // this test does not create, so the desktop's own input method service is not involved.
  test::Subprocess install({program.string(), "--install"}, {{"HOME", (dir / "home").string()},
                                                            {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                            {"XDG_DATA_HOME", (dir / "data").string()},
                                                            {"IBUS_ADDRESS", "unix:path=" + (dir / "no-ibus").string()},
                                                            {"QT_QPA_PLATFORM", "offscreen"}});
  const auto exit = install.waitForExit(std::chrono::seconds(60));
  // A program that is still running at the limit, ended by a signal or returned an error stops the
  // test, as the rest relies on its installation.
  ASSERT_TRUE(exit && !exit->signalled && exit->code == 0);
  ASSERT_TRUE(fs::exists(places.registryFile));

  // The carried copy is now the very bundle the program was run from, so the installed version
  // equals the carried one and no update may be offered.
  places.carriedBundle = fs::path(MIVELA_BUILD_BUNDLE) / "Contents/Library/Input Methods/MivelaKeyboardMacOs.app";
  const IMEInstallService service(places, options);
  auto window = services();
  window.installation = realInstallation(service);
  ContentView view(std::move(window), std::nullopt);
  view.show();
  // No flag was stored in this profile; the installation found through the registry is enough to
  // skip the introduction and the guide.
  EXPECT_EQ(view.stage(), Stage::settings);
  // The settings address is registered even though this host installed nothing itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(handlerFile()); }, 10000));
  QTest::qWait(300);
  EXPECT_EQ(view.updateOfferAlert(), nullptr) << "the registered copy is the carried one";
}

TEST_F(ContentViewTest, RequestsSelectOnChangeOnlyAndTheSidebarFollows) {
  installation->installed = true;
  ContentView view(services(), std::nullopt);
  MainSettingsView* settings = view.settingsView();
  ASSERT_NE(settings, nullptr);
  // With no tab requested the settings open at the input page, the first row of the sidebar.
  EXPECT_EQ(settings->selectedTab(), SettingsTab::input);
  EXPECT_EQ(settings->sidebar()->currentRow(), 0);
  EXPECT_EQ(settings->navigationStack()->currentTitle(), "Input Method");
  // A null cast means that the page is not the placeholder shown for tabs without a page of their
  // own.
  EXPECT_EQ(dynamic_cast<UnavailablePage*>(settings->navigationStack()->currentPage()), nullptr) << "the input page is built";

  view.setRequestedTab(SettingsTab::voice);
  EXPECT_EQ(settings->selectedTab(), SettingsTab::voice);
  // Sidebar rows follow the numeric values of SettingsTab, so adding or moving a tab has to keep
  // both in step. Choosing a row changes the selection but not the request stored before.
  settings->sidebar()->setCurrentRow(static_cast<int>(SettingsTab::history));
  EXPECT_EQ(settings->selectedTab(), SettingsTab::history);
  EXPECT_EQ(settings->navigationStack()->currentPage()->objectName(), "unavailable-history");
  // The last request was already voice, so nothing has changed and the user's choice of history
  // stays. Otherwise a repeated request would pull the user away from the page they had picked.
  view.setRequestedTab(SettingsTab::voice);  // the same request again
  EXPECT_EQ(settings->selectedTab(), SettingsTab::history);
  // No selection is a valid state, in which the navigation shows an empty title.
  settings->select(std::nullopt);
  EXPECT_EQ(settings->navigationStack()->currentTitle(), "");
}

TEST_F(ContentViewTest, AnOutdatedInputMethodIsOfferedAndTheUpdateLeadsToTheRestartOffer) {
  // Installed as far as the stage is concerned, so the window opens at the settings, while the
  // update state below asks for the offer.
  installation->installed = true;
  installation->state = {.kind = Kind::updateAvailable,
                         .installed = IMEInstallService::IMEBundleInfo{},
                         .embedded = IMEInstallService::IMEBundleInfo{}};
  ContentView view(services(), std::nullopt);
  view.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.updateOfferAlert() != nullptr; }, 5000));
  // The offer also brings its own tab to the front, although no tab was requested.
  EXPECT_EQ(view.settingsView()->selectedTab(), SettingsTab::installGuide);
  EXPECT_TRUE(view.updateOfferAlert()->text().contains("\n\n"));

  click(view.updateOfferAlert(), "update");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.updateResultAlert() != nullptr; }, 5000));
  EXPECT_EQ(installation->installs.load(), 1);
  EXPECT_TRUE(view.updateResultAlert()->text().contains("1.4 (27) #0a1b2c3d")) << view.updateResultAlert()->text().toStdString();
  click(view.updateResultAlert(), "ok");
  // Checked without a wait: closing the result has to put up the restart offer within the click.
  ASSERT_NE(view.restartAlert(), nullptr);
  click(view.restartAlert(), "restart");
  // The restart itself is carried out later, so its counter is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return installation->restarts.load() == 1; }, 5000));
}

TEST_F(ContentViewTest, AFailedUpdateShowsItsErrorAndOffersNoRestart) {
  installation->installed = true;
  // An update state of "not installed" leads to the same offer as an outdated copy, even though
  // the stage already counts the input method as installed.
  installation->state = {.kind = Kind::notInstalled, .installed = std::nullopt, .embedded = std::nullopt};
  installation->result = IMEInstallService::InstallError{.kind = IMEInstallService::InstallError::Kind::copyFailed,
                                                         .message = "disk full"};
  ContentView view(services(), std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.updateOfferAlert() != nullptr; }, 5000));
  // Leaves the tab the offer brought up, to show that the update runs and reports whichever page
  // is selected.
  view.settingsView()->select(SettingsTab::about);
  click(view.updateOfferAlert(), "update");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.updateResultAlert() != nullptr; }, 5000));
  EXPECT_TRUE(view.updateResultAlert()->text().contains("disk full"));
  click(view.updateResultAlert(), "ok");
  // After a successful update the restart offer is there as soon as the result is closed, so its
  // absence at this point is conclusive.
  EXPECT_EQ(view.restartAlert(), nullptr);
}

TEST_F(ContentViewTest, ASecondStartHandsItsAddressToTheRunningWindow) {
  installation->installed = true;
  // The path the separate host program works out for itself as well, which is how the two
  // processes meet.
  const auto socket = HostApplication::defaultSocketPath();
  ASSERT_TRUE(socket.has_value());
  HostApplication host(services(), std::nullopt);
  ASSERT_TRUE(host.listen(*socket));
  // The refused host is a temporary that is destroyed at once. It must leave the first one's
  // socket working, since the program started next has to reach it.
  ASSERT_FALSE(HostApplication(services(), std::nullopt).listen(*socket)) << "one host per user";

  test::Subprocess second({MIVELA_HOST_PROGRAM, "mivelakeyboard://settings?tab=lexicon"});
  // This process takes the address only while its event loop runs, so this wait has to come before
  // the one for the program's end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.window().settingsView()->selectedTab() == SettingsTab::lexicon; }, 20000));
  const auto exit = second.waitForExit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_FALSE(exit->signalled);
  // Zero tells the caller that the running host took the address.
  EXPECT_EQ(exit->code, 0);
  // Nothing in the test has shown the window; the arriving address did.
  EXPECT_TRUE(host.window().isVisible());

  // Addresses for somebody else are ignored without showing the window.
  host.window().hide();
  // The tab is a valid one and only the part before the query differs from a settings address, so
  // it is that part which makes the host ignore it.
  host.handleSettingsURL("mivelakeyboard://open?tab=voice");
  EXPECT_FALSE(host.window().isVisible());
  EXPECT_EQ(host.window().settingsView()->selectedTab(), SettingsTab::lexicon);
}

TEST_F(ContentViewTest, ASecondStartWhileAnotherHostHoldsTheSocketOpensNoWindow) {
  // A host that holds the socket but is too busy to take addresses.
  const auto socket = HostApplication::defaultSocketPath();
  ASSERT_TRUE(socket.has_value());
  QLocalServer busy;
  // A socket file left behind by an earlier process would make listen fail.
  QLocalServer::removeServer(QString::fromStdString(socket->string()));
  // The server accepts connections but never reads or answers, so the second host can connect and
  // still gets no reply.
  ASSERT_TRUE(busy.listen(QString::fromStdString(socket->string())));

  // Offscreen, so that a window opened against expectation would not need a display.
  test::Subprocess second({MIVELA_HOST_PROGRAM, "mivelakeyboard://settings?tab=lexicon"}, {{"QT_QPA_PLATFORM", "offscreen"}});
  const auto exit = second.waitForExit(std::chrono::seconds(30));
  // No value means that the program was still running after 30 seconds.
  ASSERT_TRUE(exit.has_value()) << "the second host stayed, with a window of its own";
  EXPECT_FALSE(exit->signalled);
  // The failed handover has to show in the exit code, unlike the zero of a successful one.
  EXPECT_NE(exit->code, 0) << "the address was not taken";
}

TEST_F(ContentViewTest, Screenshots) {
  installation->installed = true;
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    ContentView view(services(), std::nullopt);
    view.resize(1000, 800);
    view.show();
    saveScreenshot(view, QStringLiteral("settings-window-%1.png").arg(QString::fromLatin1(language)));
    view.setRequestedTab(SettingsTab::history);
    saveScreenshot(view, QStringLiteral("settings-unavailable-%1.png").arg(QString::fromLatin1(language)));
    // Stored before the about page comes up, to keep the rate alert out of the picture.
    defaults->set(AboutView::kHasShownRateAlertKey, PropertyValue(true));
    view.setRequestedTab(SettingsTab::about);
    saveScreenshot(view, QStringLiteral("settings-about-%1.png").arg(QString::fromLatin1(language)));
    // The introduction of a first run.
    installation->installed = false;
    // With no input method and neither flag stored, a new window opens at the introduction; the
    // first window keeps the stage it already has.
    ContentView first(services(), std::nullopt);
    first.resize(1000, 700);
    first.show();
    ASSERT_EQ(first.stage(), Stage::onboarding);
    saveScreenshot(first, QStringLiteral("onboarding-privacy-%1.png").arg(QString::fromLatin1(language)));
    // Set back so that the next language starts with the settings window again.
    installation->installed = true;
  }
  // The interface language applies to the whole process, so later tests that compare English texts
  // need it restored.
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
