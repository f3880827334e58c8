// 设置… of the input-method program as a separate process, against the
// desktop's programs: xdg-utils' own, or stand-ins on a private PATH. The
// copy carried inside a host bundle registers and starts that host where
// the desktop cannot open the settings, an xdg-mime that fails does not stop
// the open, and repeated requests on a desktop whose opener never returns
// leave one opener and one more thread behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ime/Subprocess.h"
#include "ime_process/ProgramProcess.h"
#include "mivela/platform/InputMethodClient.h"
#include "mivela/platform/TextInputDocument.h"
#include "support/BuildLocations.h"
#include "support/ProgramCopy.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

class SettingsOpeningTest : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kGuard = std::chrono::seconds(60);
  static constexpr const char* kAddress = "mivelakeyboard://settings";

  SettingsOpeningTest() {
    std::filesystem::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "no-data-dirs");
  }

  std::filesystem::path runtime() const { return dir_ / "run"; }
  std::filesystem::path bin() const { return dir_ / "bin"; }
  static std::filesystem::path buildProgram() {
    return std::filesystem::path(MIVELA_BUILD_BUNDLE) /
           "Contents/Library/Input Methods/MivelaKeyboardMacOs.app/Contents/MacOS/MivelaKeyboardMacOs";
  }

  // A shell script at `path` with `body`.
  static void writeScript(const std::filesystem::path& path, const std::string& body) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::string read(const std::string& name) const {
    std::ostringstream text;
    text << std::ifstream(dir_ / name).rdbuf();
    return text.str();
  }

  std::filesystem::path hostBundle() const { return dir_ / "MivelaTest.app"; }
  // The input method copied into a host bundle of this test, whose program
  // is a stand-in that notes its arguments in "host-received".
  std::filesystem::path copyIntoHostBundle() {
    const auto host = hostBundle();
    writeScript(host / "Contents/MacOS/mivelakeyboard",
                "printf '%s\\n' \"$@\" >> '" + (dir_ / "host-received").string() + "'\n");
    return test::copyInputMethodProgram(buildProgram(), host / "Contents/Library/Input Methods");
  }
  // The input method copied outside any host bundle: no host to start.
  std::filesystem::path copyAlone() { return test::copyInputMethodProgram(buildProgram(), dir_ / "alone"); }

  // The profile's environment: PATH is the private bin folder before
  // `systemPath`; xdg-utils sees no desktop session, only a display.
  std::map<std::string, std::string> environment(const std::string& systemPath) const {
    auto environment = test::programEnvironment(dir_.path(), runtime());
    const std::map<std::string, std::string> desktop = {
        {"PATH", bin().string() + (systemPath.empty() ? "" : ":" + systemPath)},
        {"HOME", (dir_ / "home").string()},
        {"XDG_DATA_DIRS", (dir_ / "no-data-dirs").string()},
        {"DISPLAY", ":99"},
        {"WAYLAND_DISPLAY", ""},
        {"XDG_CURRENT_DESKTOP", ""},
        {"DESKTOP_SESSION", ""},
        {"KDE_FULL_SESSION", ""},
        {"GNOME_DESKTOP_SESSION_ID", ""},
        {"BROWSER", ""}};
    for (const auto& [name, value] : desktop) environment[name] = value;
    return environment;
  }

  std::unique_ptr<test::Subprocess> serve(const std::filesystem::path& program, const std::string& systemPath) {
    auto server = std::make_unique<test::Subprocess>(std::vector<std::string>{program.string()},
                                                     environment(systemPath));
    EXPECT_TRUE(server->readUntil("MivelaKeyboard: serving MivelaIM_1_Connection").has_value());
    return server;
  }

  struct Client {
    TextInputDocument document;
    std::unique_ptr<InputMethodClient> connection;

    // Applies what the server sends until `done` or the guard.
    template <typename Done>
    bool pumpUntil(Done done) {
      for (const auto deadline = Clock::now() + kGuard; !done() && Clock::now() < deadline;) {
        if (!connection->pump(std::chrono::milliseconds(20))) break;
      }
      return done();
    }
  };
  std::unique_ptr<Client> connect() {
    auto client = std::make_unique<Client>();
    client->connection =
        test::connectActivated(runtime() / "MivelaIM_1_Connection", "org.example.test", client->document);
    return client;
  }

  // Chooses 设置… and waits until the host stand-in has the address.
  void expectTheHostStartedWithTheSettingsAddress(Client& client) {
    ASSERT_EQ(client.connection->chooseMenuItem("openSettingsFromMenu:"), true);
    EXPECT_TRUE(client.pumpUntil([&] { return !read("host-received").empty() || !client.document.notices().empty(); }))
        << "notices: " << (client.document.notices().empty() ? "" : client.document.notices().front());
    EXPECT_EQ(read("host-received"), std::string(kAddress) + "\n");
    client.connection->pump(std::chrono::milliseconds(100));
    EXPECT_EQ(client.document.notices(), std::vector<std::string>{});
  }

  test::TempDir dir_;
};

// Where only the input method's "--install" ran, xdg-utils' own programs
// find the host it registered and start it.
TEST_F(SettingsOpeningTest, InAProfileWhereOnlyInstallRanTheCarryingHostOpens) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/xdg-open")) << "xdg-utils comes with scripts/setup";
  const auto program = copyIntoHostBundle();
  {
    test::Subprocess install({program.string(), "--install"}, environment("/usr/bin:/bin"));
    while (install.readLine()) {
    }
    ASSERT_TRUE(install.waitForExit().has_value());
  }
  EXPECT_NE(read("data/applications/mivelakeyboard.desktop")
                .find("Exec=" + (hostBundle() / "Contents/MacOS/mivelakeyboard").string() + " %u\n"),
            std::string::npos)
      << "the host is the handler of the settings addresses";
  auto server = serve(program, "/usr/bin:/bin");
  auto client = connect();
  ASSERT_TRUE(client->connection);
  expectTheHostStartedWithTheSettingsAddress(*client);
}

// Without any opener on PATH, the carrying host is started by the input
// method itself.
TEST_F(SettingsOpeningTest, WithoutAnOpenerTheCarryingHostIsStarted) {
  auto server = serve(copyIntoHostBundle(), "");
  auto client = connect();
  ASSERT_TRUE(client->connection);
  expectTheHostStartedWithTheSettingsAddress(*client);
}

// An xdg-mime that fails has said nothing of the handler: xdg-open is asked.
TEST_F(SettingsOpeningTest, AFailingHandlerQueryLeavesItToTheOpener) {
  writeScript(bin() / "xdg-mime", "exit 4\n");
  writeScript(bin() / "xdg-open", "printf '%s\\n' \"$1\" >> '" + (dir_ / "opened").string() + "'\n");
  auto server = serve(copyAlone(), "/usr/bin:/bin");
  auto client = connect();
  ASSERT_TRUE(client->connection);
  ASSERT_EQ(client->connection->chooseMenuItem("openSettingsFromMenu:"), true);
  EXPECT_TRUE(client->pumpUntil([&] { return !read("opened").empty() || !client->document.notices().empty(); }));
  EXPECT_EQ(read("opened"), std::string(kAddress) + "\n");
  client->connection->pump(std::chrono::milliseconds(100));
  EXPECT_EQ(client->document.notices(), std::vector<std::string>{});
}

// Openers among the children of process `pid`.
int openerChildren(pid_t pid) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream children(task.path() / "children");
    for (std::string child; children >> child;) {
      std::ostringstream command;
      command << std::ifstream("/proc/" + child + "/cmdline").rdbuf();
      if (command.str().find("xdg-open") != std::string::npos) ++count;
    }
  }
  return count;
}

int threadsOf(pid_t pid) {
  int count = 0;
  for ([[maybe_unused]] const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    ++count;
  }
  return count;
}

// With an xdg-open that never returns (as in its generic mode, while the
// settings window is open), five 设置… in a row each get an outcome, and
// leave one opener and at most one more thread behind.
TEST_F(SettingsOpeningTest, RepeatedRequestsOnADesktopWhoseOpenerNeverReturnsPileNothingUp) {
  writeScript(bin() / "xdg-mime", "echo mivelakeyboard.desktop\n");
  // Waits until released, two minutes at most.
  writeScript(bin() / "xdg-open", "i=0\nwhile [ ! -e '" + (dir_ / "release").string() +
                                      "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n");
  auto server = serve(copyAlone(), "/usr/bin:/bin");
  auto client = connect();
  ASSERT_TRUE(client->connection);
  const int threads = threadsOf(server->pid());

  for (int i = 0; i < 5; ++i) ASSERT_EQ(client->connection->chooseMenuItem("openSettingsFromMenu:"), true);
  std::vector<std::string> outcomes;
  for (const auto deadline = Clock::now() + kGuard; outcomes.size() < 5 && Clock::now() < deadline;) {
    const auto line = server->readLine(std::chrono::seconds(1));
    if (line && (line->starts_with("MivelaKeyboard: opened ") || line->starts_with("MivelaKeyboard: cannot open "))) {
      outcomes.push_back(*line);
    }
  }
  EXPECT_EQ(outcomes, std::vector<std::string>(5, std::string("MivelaKeyboard: opened ") + kAddress));
  EXPECT_LE(threadsOf(server->pid()), threads + 1);
  EXPECT_EQ(openerChildren(server->pid()), 1);
  client->connection->pump(std::chrono::milliseconds(100));
  EXPECT_EQ(client->document.notices(), std::vector<std::string>{}) << "an opener at work is no failure";
  std::ofstream(dir_ / "release") << "";
}

}  // namespace
}  // namespace mivela
