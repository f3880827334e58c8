#include "mivela/app/ContentView.h"
#include "mivela/app/DetailView.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/HostTestSupport.h"
#include "ime/Subprocess.h"
#include "mivela/app/HostApplication.h"
#include "mivela/app/MainSettingsView.h"
#include "mivela/app/NavigationStack.h"

namespace mivela {
namespace {

using Stage = ContentView::Stage;
using Kind = IMEInstallService::UpdateState::Kind;

struct ContentViewTest : test::HostWindowFixture {
  void click(QMessageBox* alert, const char* button) {
    ASSERT_NE(alert, nullptr);
    auto* target = alert->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(target, nullptr) << button;
    target->click();
  }
};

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
    EXPECT_EQ(view.stage(), test.stage);
  }
}

TEST_F(ContentViewTest, AFirstRunMovesForwardThroughTheStages) {
  ContentView view(services(), SettingsTab::about);
  ASSERT_EQ(view.stage(), Stage::onboarding);
  view.stageWidget()->findChild<QPushButton*>("stage-button")->click();
  EXPECT_EQ(view.stage(), Stage::installGuide);
  EXPECT_TRUE(defaults->boolForKey(ContentView::kHasSeenIntroKey));

  // Not installed yet: the guide stays.
  view.stageWidget()->findChild<QPushButton*>("stage-button")->click();
  EXPECT_EQ(view.stage(), Stage::installGuide);
  EXPECT_TRUE(view.manualHint().has_value());
  EXPECT_FALSE(defaults->boolForKey(ContentView::kHasCompletedInstallationKey));

  installation->installed = true;
  view.stageWidget()->findChild<QPushButton*>("stage-button")->click();
  EXPECT_EQ(view.stage(), Stage::settings);
  EXPECT_TRUE(defaults->boolForKey(ContentView::kHasCompletedInstallationKey));
  ASSERT_NE(view.settingsView(), nullptr);
  EXPECT_EQ(view.settingsView()->selectedTab(), SettingsTab::about) << "the request made before is applied";
}

TEST_F(ContentViewTest, RequestsSelectOnChangeOnlyAndTheSidebarFollows) {
  installation->installed = true;
  ContentView view(services(), std::nullopt);
  MainSettingsView* settings = view.settingsView();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->selectedTab(), SettingsTab::input);
  EXPECT_EQ(settings->sidebar()->currentRow(), 0);
  EXPECT_EQ(settings->navigationStack()->currentTitle(), "Input Method");
  EXPECT_EQ(dynamic_cast<UnavailablePage*>(settings->navigationStack()->currentPage()), nullptr) << "the input page is built";

  view.setRequestedTab(SettingsTab::voice);
  EXPECT_EQ(settings->selectedTab(), SettingsTab::voice);
  settings->sidebar()->setCurrentRow(static_cast<int>(SettingsTab::history));
  EXPECT_EQ(settings->selectedTab(), SettingsTab::history);
  EXPECT_EQ(settings->navigationStack()->currentPage()->objectName(), "unavailable-history");
  view.setRequestedTab(SettingsTab::voice);  // the same request again
  EXPECT_EQ(settings->selectedTab(), SettingsTab::history);
  settings->select(std::nullopt);
  EXPECT_EQ(settings->navigationStack()->currentTitle(), "");
}

TEST_F(ContentViewTest, AnOutdatedInputMethodIsOfferedAndTheUpdateLeadsToTheRestartOffer) {
  installation->installed = true;
  installation->state = {.kind = Kind::updateAvailable,
                         .installed = IMEInstallService::IMEBundleInfo{},
                         .embedded = IMEInstallService::IMEBundleInfo{}};
  ContentView view(services(), std::nullopt);
  view.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.updateOfferAlert() != nullptr; }, 5000));
  EXPECT_EQ(view.settingsView()->selectedTab(), SettingsTab::installGuide);
  EXPECT_TRUE(view.updateOfferAlert()->text().contains("\n\n"));

  click(view.updateOfferAlert(), "update");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.updateResultAlert() != nullptr; }, 5000));
  EXPECT_EQ(installation->installs.load(), 1);
  EXPECT_TRUE(view.updateResultAlert()->text().contains("1.4 (27) #0a1b2c3d")) << view.updateResultAlert()->text().toStdString();
  click(view.updateResultAlert(), "ok");
  ASSERT_NE(view.restartAlert(), nullptr);
  click(view.restartAlert(), "restart");
  ASSERT_TRUE(QTest::qWaitFor([&] { return installation->restarts.load() == 1; }, 5000));
}

TEST_F(ContentViewTest, AFailedUpdateShowsItsErrorAndOffersNoRestart) {
  installation->installed = true;
  installation->state = {.kind = Kind::notInstalled, .installed = std::nullopt, .embedded = std::nullopt};
  installation->result = IMEInstallService::InstallError{.kind = IMEInstallService::InstallError::Kind::copyFailed,
                                                         .message = "disk full"};
  ContentView view(services(), std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.updateOfferAlert() != nullptr; }, 5000));
  view.settingsView()->select(SettingsTab::about);
  click(view.updateOfferAlert(), "update");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.updateResultAlert() != nullptr; }, 5000));
  EXPECT_TRUE(view.updateResultAlert()->text().contains("disk full"));
  click(view.updateResultAlert(), "ok");
  EXPECT_EQ(view.restartAlert(), nullptr);
}

TEST_F(ContentViewTest, ASecondStartHandsItsAddressToTheRunningWindow) {
  installation->installed = true;
  const auto socket = HostApplication::defaultSocketPath();
  ASSERT_TRUE(socket.has_value());
  HostApplication host(services(), std::nullopt);
  ASSERT_TRUE(host.listen(*socket));
  ASSERT_FALSE(HostApplication(services(), std::nullopt).listen(*socket)) << "one host per user";

  test::Subprocess second({MIVELA_HOST_PROGRAM, "mivelakeyboard://settings?tab=lexicon"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.window().settingsView()->selectedTab() == SettingsTab::lexicon; }, 20000));
  const auto exit = second.waitForExit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_FALSE(exit->signalled);
  EXPECT_EQ(exit->code, 0);
  EXPECT_TRUE(host.window().isVisible());

  // Addresses for somebody else are ignored without showing the window.
  host.window().hide();
  host.handleSettingsURL("mivelakeyboard://open?tab=voice");
  EXPECT_FALSE(host.window().isVisible());
  EXPECT_EQ(host.window().settingsView()->selectedTab(), SettingsTab::lexicon);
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
  }
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
