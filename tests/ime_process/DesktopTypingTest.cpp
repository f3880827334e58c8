// A real GTK application types through IBus: an X server of its own
// (Xvfb), a private IBus daemon in a private D-Bus session that starts the
// input method from the component file `--install` wrote, GTK's IBus
// module in the application, and keys sent by the X test extension
// (xdotool). A missing piece (Xvfb, xdotool, Python's GTK bindings, GTK's
// IBus module) fails the test: it is the proof that the input method types
// in desktop applications.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ime/Subprocess.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using test::Subprocess;
using namespace std::chrono_literals;

const fs::path kImeBundle = fs::path(MIVELA_BUILD_BUNDLE) / "Contents/Library/Input Methods/MivelaKeyboardMacOs.app";
const fs::path kProgram = kImeBundle / "Contents/MacOS/MivelaKeyboardMacOs";
const fs::path kApplication = fs::path(MIVELA_SOURCE_DIR) / "tests/ime_process/data/gtk_text_fields.py";

std::string readFile(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Polls `done` every 20 ms until it holds or the time is up.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// What the application wrote: the focused field, then each field's text
// and preedit.
struct FieldState {
  std::string focused;
  std::string firstText, firstPreedit, secondText, secondPreedit;
};

class DesktopTypingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/python3", "/usr/bin/ibus-daemon",
                                "/usr/bin/dbus-run-session"}) {
      ASSERT_TRUE(fs::exists(program)) << program << " is missing: run scripts/setup";
    }
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "run");
    ::chmod((dir_ / "run").c_str(), 0700);

    // The X server picks a free display and writes its number.
    xserver_ = std::make_unique<Subprocess>(std::vector<std::string>{
        "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
    const auto display = xserver_->readLine(20s);
    ASSERT_TRUE(display && !display->empty()) << "Xvfb did not start";
    display_ = ":" + *display;

    const auto [installed, output] = run({kProgram.string(), "--install"});
    ASSERT_EQ(installed, 0) << output;
    // The daemon's session ends when this process ends, even by a crash.
    const std::string command = "(while kill -0 " + std::to_string(::getpid()) +
                                " 2>/dev/null && kill -0 $$ 2>/dev/null; do sleep 1; done; kill $$ 2>/dev/null) & "
                                "exec /usr/bin/dbus-run-session -- /usr/bin/ibus-daemon --panel=disable "
                                "--emoji-extension=disable --config=disable --cache=none --verbose >'" +
                                (dir_ / "daemon.log").string() + "' 2>&1";
    daemon_ = std::make_unique<Subprocess>(std::vector<std::string>{"/bin/sh", "-c", command}, environment());
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir_ / "ibus-address"); })) << "the IBus daemon did not start";
    // Switches the daemon to the engine (which starts the input method).
    ASSERT_TRUE(waitFor(
        [&] {
          const auto [activated, said] = run({kProgram.string(), "--activate"});
          return activated == 0 && run({"/usr/bin/ibus", "engine"}).second.find("com.mivela") == 0;
        },
        30s))
        << readFile(dir_ / "daemon.log");

    auto env = environment();
    env["GTK_IM_MODULE"] = "ibus";
    env["NO_AT_BRIDGE"] = "1";
    // Its messages go to a file of their own, shown when it fails.
    application_ = std::make_unique<Subprocess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec /usr/bin/python3 \"$0\" \"$1\" \"$2\" 2>\"$3\"",
                                 kApplication.string(), (dir_ / "state").string(), (dir_ / "geometry").string(),
                                 (dir_ / "application.log").string()},
        env);
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir_ / "geometry"); }, 40s))
        << "the GTK application did not show its window (python3-gi, gir1.2-gtk-3.0)\n"
        << readFile(dir_ / "application.log");
    ASSERT_EQ(xdotool({"search", "--sync", "--name", "mivela-typing", "windowfocus", "--sync"}), 0);
    ASSERT_TRUE(waitFor([&] { return state().focused == "first"; })) << readFile(dir_ / "state");
  }

  void TearDown() override {
    application_.reset();
    if (daemon_) {
      run({"/usr/bin/ibus", "exit"});
      daemon_->waitForExit(10s);
      daemon_.reset();
    }
    xserver_.reset();
  }

  std::map<std::string, std::string> environment() const {
    return {{"HOME", (dir_ / "home").string()},
            {"DISPLAY", display_},
            {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_CACHE_HOME", (dir_ / "cache").string()},
            {"MIVELA_GROUP_CONTAINER", (dir_ / "group").string()},
            {"IBUS_ADDRESS_FILE", (dir_ / "ibus-address").string()},
            {"IBUS_COMPONENT_PATH", (dir_ / "data" / "ibus" / "component").string()},
            {"GSETTINGS_BACKEND", "keyfile"},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"LANGUAGE", "zh_CN"}};
  }

  // Runs a program to its end: its exit code and output.
  std::pair<int, std::string> run(const std::vector<std::string>& command) const {
    Subprocess process(command, environment());
    std::string output;
    while (auto line = process.readLine(30s)) output += *line + "\n";
    const auto exit = process.waitForExit(30s);
    return {exit && !exit->signalled ? exit->code : -1, output};
  }

  int xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "/usr/bin/xdotool");
    return run(arguments).first;
  }
  void type(const std::string& letters) {
    for (const char letter : letters) ASSERT_EQ(xdotool({"key", std::string(1, letter)}), 0);
  }

  FieldState state() const {
    std::istringstream text(readFile(dir_ / "state"));
    FieldState fields;
    std::getline(text, fields.focused);
    std::getline(text, fields.firstText);
    std::getline(text, fields.firstPreedit);
    std::getline(text, fields.secondText);
    std::getline(text, fields.secondPreedit);
    return fields;
  }

  // Waits until the first field's preedit has the letters and has not
  // changed for a moment, as a person sees the candidates before choosing.
  void composed(const std::string& start) {
    ASSERT_TRUE(waitFor([&] { return state().firstPreedit.starts_with(start); }, 30s))
        << "preedit: " << state().firstPreedit << "\n"
        << readFile(dir_ / "daemon.log");
    std::string seen = state().firstPreedit;
    auto changed = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - changed < 400ms) {
      std::this_thread::sleep_for(50ms);
      if (const std::string now = state().firstPreedit; now != seen) {
        seen = now;
        changed = std::chrono::steady_clock::now();
      }
    }
  }

  test::TempDir dir_;
  std::string display_;
  std::unique_ptr<Subprocess> xserver_;
  std::unique_ptr<Subprocess> daemon_;
  std::unique_ptr<Subprocess> application_;
};

TEST_F(DesktopTypingTest, AGtkTextFieldTypesChoosesAndKeepsTheCompositionOnAClick) {
  // Space chooses the first candidate.
  type("nihao");
  composed("ni");
  ASSERT_EQ(xdotool({"key", "space"}), 0);
  ASSERT_TRUE(waitFor([&] { return state().firstText == "你好" && state().firstPreedit.empty(); }))
      << state().firstText << " / " << state().firstPreedit;

  // A number chooses that candidate of the page.
  type("nihao");
  composed("ni");
  ASSERT_EQ(xdotool({"key", "2"}), 0);
  ASSERT_TRUE(waitFor([&] { return state().firstText != "你好" && state().firstPreedit.empty(); }))
      << state().firstText;
  const std::string second = state().firstText.substr(std::string("你好").size());
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, "你好") << "the second candidate, not the first";
  for (const char byte : second) EXPECT_TRUE(static_cast<unsigned char>(byte) >= 0x80) << second;

  // The fields' centres.
  std::istringstream geometry(readFile(dir_ / "geometry"));
  std::string firstX, firstY, x, y;
  geometry >> firstX >> firstY >> x >> y;

  // A click in the field itself (GTK resets the input method) settles the
  // composition as typed.
  std::string before = state().firstText;
  type("beijing");
  composed("bei");
  ASSERT_EQ(xdotool({"mousemove", "--sync", firstX, firstY, "click", "1"}), 0);
  ASSERT_TRUE(waitFor([&] { return state().firstText == before + "beijing"; }, 5s)) << state().firstText;
  EXPECT_EQ(state().firstPreedit, "");
  ASSERT_EQ(xdotool({"key", "End"}), 0);

  // A click in the other field does the same.
  before = state().firstText;
  type("zhongguo");
  composed("zhong");
  ASSERT_EQ(xdotool({"mousemove", "--sync", x, y, "click", "1"}), 0);
  ASSERT_TRUE(waitFor([&] { return state().focused == "second"; })) << readFile(dir_ / "state");
  ASSERT_TRUE(waitFor([&] { return state().firstText == before + "zhongguo"; }, 5s))
      << state().firstText << "\n"
      << readFile(dir_ / "daemon.log");
  EXPECT_EQ(state().firstPreedit, "");
  EXPECT_EQ(state().secondText, "") << "nothing goes to the field that took the focus";
}

}  // namespace
}  // namespace mivela
