// The input-method program itself, served to the terminal client: quitting
// from the input menu ends the copy that serves the client's session and no
// other (another profile's copy keeps running), and "设置…" that cannot open
// says why.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ime/Subprocess.h"
#include "support/BuildLocations.h"
#include "support/ProgramCopy.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using test::Subprocess;

// A profile of its own: runtime, data, configuration and group folders.
std::map<std::string, std::string> profileEnvironment(const test::TempDir& dir, const std::string& profile) {
  const fs::path home = dir / profile;
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  return {{"XDG_RUNTIME_DIR", (home / "run").string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"MIVELA_GROUP_CONTAINER", (home / "group").string()},
          // No desktop opener (xdg-open) to be found.
          {"PATH", (home / "bin").string()},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"LANGUAGE", "zh_CN"}};
}

TEST(InputMethodProcess, QuittingFromTheMenuEndsOnlyTheCopyServingTheSession) {
  test::TempDir dir;
  const fs::path program = test::copyInputMethodProgram(MIVELA_IME_PROGRAM, dir.path());
  Subprocess first({program.string()}, profileEnvironment(dir, "first"));
  Subprocess second({program.string()}, profileEnvironment(dir, "second"));
  ASSERT_TRUE(first.readUntil("MivelaKeyboard: serving MivelaIM_1_Connection").has_value());
  ASSERT_TRUE(second.readUntil("MivelaKeyboard: serving MivelaIM_1_Connection").has_value());

  const auto script = dir / "script.txt";
  std::ofstream(script) << "activate\ntype 12\nshow\nmenu\nchoose openSettingsFromMenu:\nwait 500\nnotices\n"
                           "choose quitService\nwait 10000\n";
  Subprocess client({MIVELA_IME_CLIENT, "--socket", (dir / "first" / "run" / "MivelaIM_1_Connection").string(),
                     "--script", script.string()});
  std::vector<std::string> lines;
  while (auto line = client.readLine()) lines.push_back(*line);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ok", "passed passed", "text=\"12\" caret=2 marked=none", "item openSettingsFromMenu: 设置…",
                       "separator", "item quitService 退出 Mivela 输入法", "performed", "ok",
                       "notice 无法打开：未安装 xdg-open（软件包 xdg-utils）。",
                       "performed", "ok",
                       "closed: the input method ended the connection (it quit or was stopped)"}));
  EXPECT_TRUE(
      first.readUntil("MivelaKeyboard: cannot open mivelakeyboard://settings: no opener (xdg-open) is installed")
          .has_value());

  const auto own = first.waitForExit();
  ASSERT_TRUE(own.has_value()) << "the process that handled the menu must end";
  EXPECT_FALSE(own->signalled);
  EXPECT_EQ(own->code, 0);
  EXPECT_FALSE(second.waitForExit(std::chrono::seconds(1)).has_value()) << "the other profile's copy keeps serving";
  EXPECT_TRUE(fs::exists(dir / "second" / "run" / "MivelaIM_1_Connection"));
}

}  // namespace
}  // namespace mivela
