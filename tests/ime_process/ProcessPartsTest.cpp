// The pieces of the input-method process that serve no single client: the
// command-line verbs and the connection name of the bundle entry, the
// application delegate's launch steps, and the installer over the
// input-source registry.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/ime/AppDelegate.h"
#include "mivela/ime/BundleEntry.h"
#include "mivela/ime/MivelaInstaller.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/InputSourceRegistry.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

// Puts `info` into Info.json verbatim, so callers can pass malformed text as well as JSON. The
// bundle name is fixed: a second call with the same folder truncates the earlier Info.json. The
// stream is a temporary that closes at the end of its statement, so the file is complete before
// the path is returned.
fs::path writeBundle(const fs::path& folder, const std::string& info) {
  const fs::path bundle = folder / "Input.app";
  fs::create_directories(bundle / "Contents");
  std::ofstream(bundle / "Contents" / "Info.json") << info;
  return bundle;
}

TEST(BundleEntry, TheFirstVerbInOrderOfPrecedenceWins) {
  using V = CommandLineVerb;
  // The rows with two verbs put the winner last, so taking the first verb on the command line
  // would fail them: `--install --quit` must give quit.
  const struct {
    std::vector<std::string> arguments;
    std::optional<V> verb;
  } cases[] = {
      {{"ime"}, std::nullopt},
      {{}, std::nullopt},
      {{"ime", "--verbose"}, std::nullopt},
      {{"ime", "--QUIT", "quit", "-quit", "--quit="}, std::nullopt},
      {{"--quit"}, std::nullopt},  // the program path is no argument
      {{"ime", "--quit"}, V::quit},
      {{"ime", "--install", "--quit"}, V::quit},
      {{"ime", "--activate", "--register"}, V::registerBundle},
      {{"ime", "--install", "--activate"}, V::activate},
      {{"ime", "x", "--install"}, V::install},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.arguments) joined += a + " ";
    EXPECT_EQ(BundleEntry::commandLineVerb(c.arguments), c.verb) << joined;
  }
}

TEST(BundleEntry, TheConnectionNameFallsBackUnlessTheDictionaryHoldsText) {
  test::TempDir dir;
  const struct {
    std::string info;
    std::string name;
  } cases[] = {
      {R"({"InputMethodConnectionName": "Other_Connection"})", "Other_Connection"},
      {R"({"InputMethodConnectionName": ""})", "MivelaIM_1_Connection"},
      {R"({"InputMethodConnectionName": 7})", "MivelaIM_1_Connection"},
      {R"({"CFBundleIdentifier": "x"})", "MivelaIM_1_Connection"},
      {R"({})", "MivelaIM_1_Connection"},
      {"not json", "MivelaIM_1_Connection"},
  };
  for (const auto& c : cases) {
    // Every row rewrites the same Input.app, so a new Bundle is built after each write.
    EXPECT_EQ(BundleEntry::connectionName(Bundle(writeBundle(dir.path(), c.info))), c.name) << c.info;
  }
  EXPECT_EQ(BundleEntry::connectionName(Bundle(dir / "missing.app")), "MivelaIM_1_Connection");
}

TEST(AppDelegate, LaunchKeepsTheProcessAndAsksForTheVoiceModelUnlessSwitchedOff) {
  const struct {
    // nullopt leaves the key unset, which differs from a stored false: unset still requests the
    // download. The text "NO" counts as switched off.
    std::optional<PropertyValue> stored;
    bool requested;
  } cases[] = {
      {std::nullopt, true},
      {PropertyValue(false), false},
      {PropertyValue(true), true},
      {PropertyValue(std::string("NO")), false},
  };
  for (const auto& c : cases) {
    // A new store per row keeps one row's setting from reaching the next.
    auto defaults = UserDefaults::inMemory();
    if (c.stored) {
      ASSERT_TRUE(defaults->set(KeyboardSettingsKeys::kokoroEnabled, *c.stored));
    }
    std::vector<std::string> reasons;
    std::vector<bool> downloads;
    // The callbacks hold references to `reasons` and `downloads`, so both are declared before the
    // delegate and outlive it.
    AppDelegate delegate({.sharedDefaults = defaults,
                          .disableAutomaticTermination = [&](std::string_view r) { reasons.emplace_back(r); },
                          .startVoiceModelDownload = [&](bool restricted) { downloads.push_back(restricted); }});
    LogCapture log;
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(log.contains("MivelaKeyboard: Application did finish launching."));
    EXPECT_EQ(reasons, std::vector<std::string>{"IME resident"});
    // Comparing whole vectors checks the count too: exactly one request, with the restricted flag
    // true, or no request.
    EXPECT_EQ(downloads, c.requested ? std::vector<bool>{true} : std::vector<bool>{});
  }
  // Without a voice in the build, launch still completes.
  AppDelegate bare({.sharedDefaults = UserDefaults::inMemory()});
  bare.applicationDidFinishLaunching();
}

class MivelaInstallerTest : public ::testing::Test {
 protected:
  // Each call builds a new installer, so a registration reaches a later activation through the
  // registry file, not through installer state. The installer gets a pointer to `main_` and must
  // not outlive the fixture.
  MivelaInstaller installer(std::string inputSourceID = std::string(MivelaInstaller::kInputSourceIdentifier)) {
    return MivelaInstaller(std::string(MivelaInstaller::kBundleIdentifier), std::move(inputSourceID),
                           {.registryFile = registry_.file(), .mainBundlePath = bundle_, .mainQueue = &main_});
  }
  // A missing file reads as empty text, so a test that cares about absence has to check existence
  // separately.
  std::string fileText() const {
    std::ostringstream text;
    text << std::ifstream(registry_.file()).rdbuf();
    return text.str();
  }

  // Must stay the first member: the initializers of `registry_` and `bundle_` use its path, and
  // members are initialized in declaration order.
  test::TempDir dir_;
  InputSourceRegistry registry_{dir_ / "config" / "input-sources.json"};
  fs::path bundle_ = writeBundle(dir_.path(), R"({"CFBundleIdentifier": "com.mivela.inputmethod.macos.plugin",
      "InputSources": [{"InputSourceID": "com.mivela.inputmethod.macos.plugin.Hans"}]})");
  MainQueue main_;
};

TEST_F(MivelaInstallerTest, RegistersTheRunningBundleThenEnablesAndSelectsItsSource) {
  installer().registerBundle();
  EXPECT_EQ(registry_.registeredBundles(),
            (std::vector<RegisteredBundle>{{bundle_, "com.mivela.inputmethod.macos.plugin"}}));
  // Passing true lists sources that are not enabled as well, which is how the newly registered one
  // is seen here.
  const auto registered = registry_.inputSourceList(true).value();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_FALSE(registered[0].isEnabled);

  // Makes this thread the main one, so `activate` finishes before it returns and the checks below
  // need no pumping.
  main_.bindToCurrentThread();
  installer().activate();
  const auto selected = registry_.selectedInputSource();
  ASSERT_TRUE(selected.has_value());
  EXPECT_EQ(selected->inputSourceID, "com.mivela.inputmethod.macos.plugin.Hans");
  EXPECT_TRUE(selected->isEnabled);
}

TEST_F(MivelaInstallerTest, ActivatingAnUnknownSourceChangesNothing) {
  installer().registerBundle();
  // The whole text is compared, so a changed enabled state would show up as well as a changed
  // selection.
  const std::string before = fileText();
  main_.bindToCurrentThread();
  installer("com.mivela.inputmethod.macos.plugin.Hant").activate();
  EXPECT_EQ(fileText(), before);

  // No registry at all, or an unreadable one: nothing to select, nothing written.
  fs::remove(registry_.file());
  installer().activate();
  EXPECT_FALSE(fs::exists(registry_.file()));
  // A lone brace is truncated JSON. Activation must leave it as it stands rather than replace it
  // with an empty registry.
  std::ofstream(registry_.file()) << "{";
  installer().activate();
  EXPECT_EQ(fileText(), "{");
}

TEST_F(MivelaInstallerTest, ActivatingOffTheMainThreadWaitsForTheMainQueue) {
  installer().registerBundle();
  main_.bindToCurrentThread();
  // Atomic because the worker writes it while this thread reads it.
  std::atomic<bool> returned = false;
  std::thread worker([&] {
    installer().activate();
    returned = true;
  });
  // Gives the worker time to reach `activate`. Nothing pumps the queue meanwhile, so the call
  // cannot have returned, however slowly the worker starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned) << "the selection waits for the main queue";
  EXPECT_EQ(registry_.selectedInputSource(), std::nullopt);
  // Pumping runs the waiting selection on this thread and must come before the join: joining first
  // would deadlock, with the worker waiting for the queue and this thread for the worker.
  EXPECT_TRUE(main_.pumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(registry_.selectedInputSource().has_value());
}

}  // namespace
}  // namespace mivela
