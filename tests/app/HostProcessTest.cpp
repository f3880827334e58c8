// The host program's whole graph as its composition root builds it, off
// screen in a temporary profile and a child process of its own (the defaults,
// lexicon and queues below the root are process-wide): with the first run
// behind it, the window opens on the settings window at the page asked for.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <iostream>

#include "mivela/app/ContentView.h"
#include "mivela/app/MainSettingsView.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/PropertyValue.h"
#include "mivela/platform/UserDefaults.h"
#include "process/HostProcess.h"
#include "support/BuildLocations.h"
#include "support/ChildExit.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& why) { test::exitChild(1, why); }

[[noreturn]] void openTheSettingsWindow(const fs::path& home) {
  test::childProfile() = home;
  ::setenv("MIVELA_GROUP_CONTAINER", (home / "group").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Bundle::setMainBundlePath(fs::path(MIVELA_BUILD_BUNDLE));
  int argc = 1;
  char name[] = "HostProcessTest";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  UserDefaults& defaults = SharedUserDefaults::shared().userDefaults();
  defaults.set(ContentView::kHasSeenIntroKey, PropertyValue(true));
  defaults.set(ContentView::kHasCompletedInstallationKey, PropertyValue(true));

  HostProcess process(SettingsTab::about);
  ContentView& window = process.host->window();
  process.host->activate();
  if (window.stage() != ContentView::Stage::settings) fail("the window is not at the settings stage");
  if (!QTest::qWaitForWindowExposed(&window)) fail("the window never showed");
  if (!window.settingsView() || !window.settingsView()->isVisible()) fail("no settings window on show");
  if (window.settingsView()->selectedTab() != SettingsTab::about) fail("the page asked for is not on show");
  test::exitChild(0);
}

TEST(HostProcessDeathTest, BuildsTheHostOffScreenAndOpensTheSettingsWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir home;
  EXPECT_EXIT(openTheSettingsWindow(home.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mivela
