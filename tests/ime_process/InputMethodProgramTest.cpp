// The input-method program of the build's bundle as a separate process,
// with a private container, runtime folder and configuration folder: typing
// through a real client connection, the command-line verbs, and a settings
// change made by another process through its own settings model.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ime/Subprocess.h"
#include "ime_process/ProgramProcess.h"
#include <QAbstractButton>
#include <QApplication>

#include "mivela/app/NavigationStack.h"
#include "mivela/app/settings/InputMethodSettingsSection.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/DefaultsPinyinSettingsStorage.h"
#include "mivela/core/FuzzyPinyinStore.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/ime/SettingsBroadcastRelay.h"
#include "mivela/platform/AnsiKeyboard.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/InputMethodClient.h"
#include "mivela/platform/InputSourceRegistry.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/TextInputDocument.h"
#include "mivela/platform/UserDefaults.h"
#include "support/BuildLocations.h"
#include "support/ProgramCopy.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::Subprocess;

const fs::path kImeBundle = fs::path(MIVELA_BUILD_BUNDLE) / "Contents/Library/Input Methods/MivelaKeyboardMacOs.app";
const fs::path kProgram = kImeBundle / "Contents/MacOS/MivelaKeyboardMacOs";
constexpr const char* kServing = "MivelaKeyboard: serving MivelaIM_1_Connection";
constexpr auto kTypingDeadline = std::chrono::seconds(30);

// This test process as the host application: its own settings model over
// the shared suite, announcing to the input method's runtime folder, and the
// count of the model's announcements (each goes out as one broadcast).
struct HostSettings {
  HostSettings(std::shared_ptr<UserDefaults> defaults, const fs::path& runtime, InputMode mode)
      : distributed(runtime / "mivela-notify"),
        settings(mode, {.defaults = std::move(defaults), .center = &center, .darwin = &darwin, .mainQueue = &main}) {}
  ~HostSettings() { center.removeObserver(counter); }
  HostSettings(const HostSettings&) = delete;
  HostSettings& operator=(const HostSettings&) = delete;

  MainQueue main;
  NotificationCenter center{&main};
  int announced = 0;
  NotificationCenter::ObserverToken counter = center.addObserver(
      std::string(KeyboardSettingsStore::kSettingsDidChange), [this](const Notification&) { ++announced; });
  DistributedNotificationCenter distributed;
  DarwinNotificationHelper darwin{distributed, center};
  KeyboardSettingsStore settings;
};

class InputMethodProgramTest : public ::testing::Test {
 protected:
  InputMethodProgramTest() {
    fs::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
  }

  fs::path runtime() const { return dir_ / "run"; }
  fs::path socket() const { return runtime() / "MivelaIM_1_Connection"; }
  fs::path suiteFile() const { return dir_ / "group" / "Library/Preferences/group.com.mivela.keyboard.sqlite"; }
  InputSourceRegistry registry() const { return InputSourceRegistry(dir_ / "config" / "mivela/input-sources.json"); }

  std::map<std::string, std::string> environment() const {
    auto environment = test::programEnvironment(dir_.path(), runtime());
    environment.insert(extraEnvironment_.begin(), extraEnvironment_.end());
    return environment;
  }

  // A private copy of the program, for the tests that run "--quit".
  fs::path privateCopy() const { return test::copyInputMethodProgram(kProgram, dir_.path()); }

  std::unique_ptr<Subprocess> start(std::vector<std::string> arguments = {}, fs::path program = kProgram) {
    arguments.insert(arguments.begin(), program.string());
    return std::make_unique<Subprocess>(arguments, environment());
  }
  // Starts the server and waits until it serves.
  std::unique_ptr<Subprocess> startServer(std::vector<std::string> arguments = {}) {
    auto server = start(std::move(arguments));
    EXPECT_TRUE(server->readUntil(kServing).has_value()) << "the server must start";
    return server;
  }

  // A client connection with its one-line document, focused.
  struct Client {
    TextInputDocument document;
    std::unique_ptr<InputMethodClient> connection;

    std::optional<bool> key(char character) {
      return connection->handleEvent(AnsiKeyboard::keyDownFor(character).value());
    }
    // Types the letters, waits until their composition has settled (its
    // marked text unchanged for a moment, as a person sees the candidates
    // before choosing) unless `atOnce`, presses space, and waits until the
    // choice is committed: the field's text then, or at the deadline.
    std::string typeAndChoose(const std::string& letters, bool atOnce = false) {
      for (const char c : letters) {
        if (!key(c)) return "<no reply>";
      }
      const auto deadline = Clock::now() + kTypingDeadline;
      std::string marked = document.text();
      auto changed = Clock::now();
      while (!atOnce && Clock::now() < deadline && Clock::now() - changed < std::chrono::milliseconds(250)) {
        if (!connection->pump(std::chrono::milliseconds(20))) return "<closed>";
        if (document.text() != marked) {
          marked = document.text();
          changed = Clock::now();
        }
      }
      if (!key(' ')) return "<no reply>";
      while (Clock::now() < deadline) {
        if (!document.text().empty() && document.markedRange().isNotFound()) break;
        if (!connection->pump(std::chrono::milliseconds(20))) break;
      }
      return document.text();
    }
    // Ends any composition (as a click elsewhere does) and empties the field.
    void clear() {
      connection->commitComposition();
      document.setSelection({0, static_cast<std::int64_t>(document.length())});
      document.deleteBackward();
    }
  };
  std::unique_ptr<Client> connect() {
    auto client = std::make_unique<Client>();
    client->connection = test::connectActivated(socket(), "org.example.test", client->document);
    return client;
  }

  test::TempDir dir_;
  // Added to the program's environment.
  std::map<std::string, std::string> extraEnvironment_;
};

TEST_F(InputMethodProgramTest, TypesChineseIntoAClientOfTheServer) {
  auto server = startServer();
  auto client = connect();
  ASSERT_TRUE(client->connection);
  // Space right after the letters, as fast as the client can send them:
  // the choice waits for the composition's candidates.
  EXPECT_EQ(client->typeAndChoose("nihao", /*atOnce=*/true), "你好");
  client->clear();
  EXPECT_EQ(client->typeAndChoose("zhongguo", /*atOnce=*/true), "中国");
  client->clear();
  EXPECT_EQ(client->typeAndChoose("nihao"), "你好");
}

TEST_F(InputMethodProgramTest, AnUnknownOptionPrintsTheUsageAndServesNothing) {
  for (const char* argument : {"--verbose", "-psn_0_1234", "install"}) {
    SCOPED_TRACE(argument);
    // The usage goes to the error output.
    auto process = std::make_unique<Subprocess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", kProgram.string(), argument},
        environment());
    const auto first = process->readLine();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, std::string("unknown option: ") + argument);
    const auto usage = process->readLine();
    ASSERT_TRUE(usage.has_value());
    EXPECT_TRUE(usage->starts_with("usage: ")) << *usage;
    const auto exit = process->waitForExit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_FALSE(exit->signalled);
    EXPECT_EQ(exit->code, 2);
    EXPECT_FALSE(fs::exists(socket())) << "no server was started";
  }
}

TEST_F(InputMethodProgramTest, QuitEndsTheRunningServerAndSaysSo) {
  const fs::path program = privateCopy();
  auto server = start({}, program);
  ASSERT_TRUE(server->readUntil(kServing).has_value());
  auto client = connect();
  ASSERT_TRUE(client->connection);

  auto quit = start({"--quit"}, program);
  EXPECT_EQ(quit->readLine(), "asked 1 running copy of the input method to end");
  const auto quitExit = quit->waitForExit();
  ASSERT_TRUE(quitExit.has_value());
  EXPECT_EQ(quitExit->code, 0);
  const auto serverExit = server->waitForExit();
  ASSERT_TRUE(serverExit.has_value()) << "the server must end";
  // The request to end (SIGTERM) ends the program's loop: it exits on its
  // own and leaves neither its socket, nor its lock, nor its notification
  // socket behind.
  EXPECT_FALSE(serverExit->signalled);
  EXPECT_EQ(serverExit->code, 0);
  EXPECT_FALSE(client->connection->activate()) << "the connection ended with the server";
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket())));
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket().string() + ".lock")));
  std::vector<std::string> left;
  if (fs::exists(runtime() / "mivela-notify")) {
    for (const auto& entry : fs::directory_iterator(runtime() / "mivela-notify")) left.push_back(entry.path().filename());
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

// Started where no display can be used (a console, ssh, a session whose
// display is not up yet), it serves all the same, drawing its panels off
// screen, and says so once.
TEST_F(InputMethodProgramTest, WithoutAUsableDisplayItServesAndDrawsOffScreen) {
  struct Case {
    const char* display;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"", "MivelaKeyboard: no display (DISPLAY and WAYLAND_DISPLAY are not set): the panels are drawn off screen"},
      {":97", "MivelaKeyboard: the display DISPLAY=:97 cannot be opened: the panels are drawn off screen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    auto environment = this->environment();
    environment["QT_QPA_PLATFORM"] = "";
    environment["DISPLAY"] = c.display;
    environment["WAYLAND_DISPLAY"] = "";
    Subprocess server({kProgram.string()}, environment);
    const auto lines = server.readUntil(kServing);
    ASSERT_TRUE(lines.has_value()) << "the server must start";
    EXPECT_EQ(std::count(lines->begin(), lines->end(), c.notice), 1);
    auto client = connect();
    ASSERT_TRUE(client->connection);
    EXPECT_EQ(client->typeAndChoose("nihao", /*atOnce=*/true), "你好");
  }
}

TEST_F(InputMethodProgramTest, HelpPrintsTheUsageAndServesNothing) {
  for (const char* argument : {"--help", "-h"}) {
    SCOPED_TRACE(argument);
    auto help = start({argument, "--quit"});
    const auto first = help->readLine();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->starts_with("usage: ")) << *first;
    EXPECT_NE(first->find("--install"), std::string::npos) << *first;
    const auto exit = help->waitForExit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0);
    EXPECT_FALSE(fs::exists(socket())) << "no server was started";
  }
}

TEST_F(InputMethodProgramTest, TheVerbsRegisterEnableAndSelectTheInputSource) {
  const fs::path program = privateCopy();
  const fs::path bundle = program.parent_path().parent_path().parent_path();
  const std::string source = "com.mivela.inputmethod.macos.plugin.Hans";
  // Runs the verbs; the lines they print (errors included) and the status.
  const auto run = [&](std::vector<std::string> arguments, int expectedStatus = 0) {
    std::string command = "exec \"$0\"";
    for (std::size_t i = 0; i < arguments.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
    arguments.insert(arguments.begin(), program.string());
    arguments.insert(arguments.begin(), {"/bin/sh", "-c", command + " 2>&1"});
    Subprocess process(arguments, environment());
    std::vector<std::string> lines;
    while (auto line = process.readLine()) lines.push_back(*line);
    const auto exit = process.waitForExit();
    EXPECT_TRUE(exit.has_value() && !exit->signalled && exit->code == expectedStatus);
    return lines;
  };
  const std::vector<std::string> registered = {
      "registered the input sources of " + bundle.string() + " in " + registry().file().string() +
          " and wrote their IBus component file into " + (dir_ / "data" / "ibus" / "component").string(),
      "recorded the bundle " + bundle.string()};
  const std::vector<std::string> activated = {
      "enabled the input source " + source, "selected the input source " + source,
      "IBus was not switched (no IBus daemon answers, or it does not list the engine); choose \"Mivela 拼音\" in "
      "the desktop's input sources"};

  // Activating before registering finds nothing, says so and changes nothing.
  EXPECT_EQ(run({"--activate"}, 1),
            (std::vector<std::string>{"input source " + source +
                                      " is not registered: register it first (--register or --install)"}));
  EXPECT_EQ(registry().inputSourceList(true), std::vector<InputSource>{});

  EXPECT_EQ(run({"--activate", "--register"}), registered);
  auto sources = registry().inputSourceList(true).value();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].inputSourceID, "com.mivela.inputmethod.macos.plugin.Hans");
  EXPECT_FALSE(sources[0].isEnabled) << "only the registration was performed";
  EXPECT_EQ(registry().registeredBundles().value().at(0).bundleIdentifier, "com.mivela.inputmethod.macos.plugin");

  EXPECT_EQ(run({"--activate"}), activated);
  sources = registry().inputSourceList(true).value();
  EXPECT_TRUE(sources[0].isEnabled);
  EXPECT_TRUE(sources[0].isSelected);

  // From scratch, "--install" does both; "--install --quit" only quits.
  fs::remove(registry().file());
  EXPECT_EQ(run({"--install", "--quit"}), (std::vector<std::string>{"no running copy of the input method to end"}));
  EXPECT_FALSE(fs::exists(registry().file()));
  std::vector<std::string> installed = registered;
  installed.insert(installed.end(), activated.begin(), activated.end());
  EXPECT_EQ(run({"--install"}), installed);
  const auto selected = registry().selectedInputSource();
  ASSERT_TRUE(selected.has_value());
  EXPECT_EQ(selected->inputSourceID, "com.mivela.inputmethod.macos.plugin.Hans");
  EXPECT_EQ(selected->bundlePath, program.parent_path().parent_path().parent_path());
}

TEST_F(InputMethodProgramTest, ASettingsChangeInAnotherProcessReachesTheRunningInputMethod) {
  auto server = startServer();
  auto client = connect();
  ASSERT_TRUE(client->connection);
  ASSERT_EQ(client->typeAndChoose("nihao"), "你好") << "full pinyin before the change";

  // This test process plays the host application: its own settings model
  // over the shared suite, announcing to the input method's runtime folder.
  // Each announcement of the model goes out as one broadcast; counting them
  // tells how many reloads the input method has to report before the keys
  // typed next meet the new settings; announcements that arrive together
  // make one reload, so the count of reloads is read until it stops growing.
  auto defaults = UserDefaults::open(suiteFile());
  ASSERT_TRUE(defaults);
  HostSettings host(defaults, runtime(), InputMode::chinese);
  KeyboardSettingsStore& settings = host.settings;
  int reloaded = 0;
  const auto waitForReloads = [&] {
    const int before = reloaded;
    if (host.announced == 0) return true;
    for (;;) {
      const auto line = server->readLine(reloaded > before ? std::chrono::milliseconds(500) : std::chrono::seconds(20));
      if (!line) return reloaded > before;
      if (*line == SettingsBroadcastRelay::kReloadedLine) ++reloaded;
    }
  };

  // The same keys mean different syllables in two double-pinyin schemes:
  // "ao" is "c" in Flypy and "k" in ABC.
  settings.isDoublePinyinEnabled = true;
  settings.doublePinyinScheme = DoublePinyinScheme::flypy;
  ASSERT_TRUE(waitForReloads());
  client->clear();
  EXPECT_EQ(client->typeAndChoose("nihc"), "你好");

  settings.doublePinyinScheme = DoublePinyinScheme::abc;
  ASSERT_TRUE(waitForReloads());
  client->clear();
  EXPECT_NE(client->typeAndChoose("nihc"), "你好") << "Flypy's keys no longer spell nihao";
  client->clear();
  EXPECT_EQ(client->typeAndChoose("nihk"), "你好");
}

TEST_F(InputMethodProgramTest, SwitchingDoublePinyinOnInTheSettingsPageChangesWhatTheInputMethodComposes) {
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "ime_process_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
  }
  auto server = startServer();
  auto client = connect();
  ASSERT_TRUE(client->connection);
  // Flypy's "hc" is "hao"; in full pinyin the same keys do not spell nihao.
  EXPECT_NE(client->typeAndChoose("nihc"), "你好");

  // The host's input page over its own settings model of the shared suite.
  auto defaults = UserDefaults::open(suiteFile());
  ASSERT_TRUE(defaults);
  HostSettings host(defaults, runtime(), InputMode::chinesePreview);
  KeyboardSettingsStore& settings = host.settings;
  NavigationStack stack;
  InputMethodSettingsSection page(settings, stack, [&] {
    return std::make_unique<FuzzyPinyinStore>(std::make_shared<DefaultsPinyinSettingsStorage>(defaults), host.center,
                                              &host.darwin);
  });
  int reloaded = 0;
  const auto waitForReloads = [&] {
    while (reloaded < host.announced) {
      const auto line = server->readLine();
      if (!line) return false;
      if (*line == SettingsBroadcastRelay::kReloadedLine) ++reloaded;
    }
    return true;
  };
  ASSERT_TRUE(waitForReloads());

  auto* toggle = page.findChild<QAbstractButton*>(QStringLiteral("Double_Pinyin"));
  ASSERT_NE(toggle, nullptr);
  toggle->click();
  ASSERT_TRUE(settings.isDoublePinyinEnabled.get());
  ASSERT_TRUE(waitForReloads());
  client->clear();
  EXPECT_EQ(client->typeAndChoose("nihc"), "你好");
}

// 设置… asks the desktop whether an application handles the settings
// address, and waits for its opener, away from the typing: with a desktop
// whose handler query answers only once another client's nihao and space
// have been answered (and a wait for it longer than the typing's deadline),
// the typing goes first, and the settings then open.
TEST_F(InputMethodProgramTest, SettingsWaitingForTheDesktopNeverHoldUpAnotherClientsTyping) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  const auto script = [&](const std::string& name, const std::string& body) {
    std::ofstream(bin / name) << "#!/bin/sh\n" << body;
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  const std::string folder = dir_.path().string();
  // Says that it was asked, then answers only once released, after the
  // typing: a query waited for on the main thread holds the typing up.
  script("xdg-mime", "touch '" + folder + "/asked'\nwhile [ ! -e '" + folder +
                         "/release' ]; do sleep 0.05; done\necho mivelakeyboard.desktop\n");
  // Notes the addresses it opens.
  script("xdg-open", "printf '%s\\n' \"$1\" >> '" + folder + "/opened'\n");
  extraEnvironment_["PATH"] = bin.string() + ":/usr/bin:/bin";
  extraEnvironment_["MIVELA_TEST_DESKTOP_QUERY_SECONDS"] = "120";
  const auto opened = [&] {
    std::ostringstream text;
    text << std::ifstream(dir_ / "opened").rdbuf();
    return text.str();
  };

  auto server = startServer();
  auto settings = connect();
  auto typing = connect();  // activated last: bound to the composition
  ASSERT_TRUE(settings->connection && typing->connection);
  ASSERT_EQ(settings->connection->chooseMenuItem("openSettingsFromMenu:"), true);
  for (const auto deadline = Clock::now() + kTypingDeadline; !fs::exists(dir_ / "asked") && Clock::now() < deadline;) {
    settings->connection->pump(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(dir_ / "asked")) << "the desktop was never asked";

  EXPECT_EQ(typing->typeAndChoose("nihao"), "你好");
  // Whatever the menu item's outcome, it was not before the typing's.
  settings->connection->pump(std::chrono::milliseconds(20));
  EXPECT_EQ(settings->document.notices(), std::vector<std::string>{});

  std::ofstream(dir_ / "release") << "";
  for (const auto deadline = Clock::now() + kTypingDeadline; opened().empty() && Clock::now() < deadline;) {
    settings->connection->pump(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(opened(), "mivelakeyboard://settings\n");
  settings->connection->pump(std::chrono::milliseconds(20));
  EXPECT_EQ(settings->document.notices(), std::vector<std::string>{}) << "the settings opened";
}

// Not a timed assertion: prints how long a fresh start takes, with the
// lexicon database copied into an empty container and checked, until the
// first key is answered and until the first word is committed.
TEST_F(InputMethodProgramTest, ReportsTheTimeFromStartToTheFirstKey) {
  const auto started = Clock::now();
  auto server = start();
  ASSERT_TRUE(server->readUntil(kServing).has_value());
  const auto serving = Clock::now();
  auto client = connect();
  ASSERT_TRUE(client->connection);
  ASSERT_TRUE(client->key('n').has_value());
  const auto firstKey = Clock::now();
  const auto deadline = firstKey + kTypingDeadline;
  while (client->document.markedRange().isNotFound() && Clock::now() < deadline) {
    client->connection->pump(std::chrono::milliseconds(5));
  }
  const auto firstMarked = Clock::now();

  // The rest of the word; the composition's last update before it settles,
  // then the commit that space makes.
  for (const char c : std::string("ihao")) ASSERT_TRUE(client->key(c).has_value());
  std::string marked = client->document.text();
  auto lastUpdate = Clock::now();
  while (Clock::now() - lastUpdate < std::chrono::milliseconds(250) && Clock::now() < deadline) {
    ASSERT_TRUE(client->connection->pump(std::chrono::milliseconds(5)));
    if (client->document.text() != marked) {
      marked = client->document.text();
      lastUpdate = Clock::now();
    }
  }
  const auto spacePressed = Clock::now();
  ASSERT_TRUE(client->key(' ').has_value());
  while (!client->document.markedRange().isNotFound() && Clock::now() < deadline) {
    ASSERT_TRUE(client->connection->pump(std::chrono::milliseconds(5)));
  }
  const auto committed = Clock::now();

  const auto ms = [&](Clock::time_point at) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(at - started).count());
  };
  std::printf(
      "[start-up] serving after %lld ms; first key answered after %lld ms; its composition shown after %lld ms; "
      "\"nihao\" composed after %lld ms; space committed \"%s\" %lld ms after it was pressed\n",
      ms(serving), ms(firstKey), ms(firstMarked), ms(lastUpdate), client->document.text().c_str(),
      ms(committed) - ms(spacePressed));
  RecordProperty("serving_ms", std::to_string(ms(serving)));
  RecordProperty("first_key_ms", std::to_string(ms(firstKey)));
  RecordProperty("first_marked_ms", std::to_string(ms(firstMarked)));
  RecordProperty("composed_ms", std::to_string(ms(lastUpdate)));
}

}  // namespace
}  // namespace mivela
