// The input-method program itself, served to the terminal client: quitting
// from the input menu ends every running copy of the program, its own
// process included, and nothing else.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ime/Subprocess.h"
#include "support/ProgramCopy.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using test::Subprocess;

std::map<std::string, std::string> environmentFor(const test::TempDir& dir, const std::string& runtime) {
  fs::create_directories(dir / runtime);
  ::chmod((dir / runtime).c_str(), 0700);
  return {{"XDG_RUNTIME_DIR", (dir / runtime).string()},
          {"XDG_DATA_HOME", (dir / "data").string()},
          {"XDG_CONFIG_HOME", (dir / "config").string()},
          {"MIVELA_GROUP_CONTAINER", (dir / "group").string()},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"LANGUAGE", "zh_CN"}};
}

TEST(InputMethodProcess, QuittingFromTheMenuEndsEveryCopyOfTheProgramIncludingItsOwn) {
  test::TempDir dir;
  const fs::path program = test::copyInputMethodProgram(MIVELA_IME_PROGRAM, dir.path());
  Subprocess first({program.string()}, environmentFor(dir, "run1"));
  Subprocess second({program.string()}, environmentFor(dir, "run2"));
  Subprocess bystander({"/bin/sleep", "60"});
  ASSERT_TRUE(first.readUntil("MivelaKeyboard: serving MivelaIM_1_Connection").has_value());
  ASSERT_TRUE(second.readUntil("MivelaKeyboard: serving MivelaIM_1_Connection").has_value());

  const auto script = dir / "script.txt";
  std::ofstream(script) << "activate\ntype 12\nshow\nmenu\nchoose quitService\nwait 10000\n";
  Subprocess client({MIVELA_IME_CLIENT, "--socket", (dir / "run1" / "MivelaIM_1_Connection").string(), "--script",
                     script.string()});
  std::vector<std::string> lines;
  while (auto line = client.readLine()) lines.push_back(*line);
  EXPECT_EQ(lines, (std::vector<std::string>{"ok", "passed passed", "text=\"12\" caret=2 marked=none",
                                             "item openSettingsFromMenu: 设置…", "separator",
                                             "item quitService 退出 Mivela 输入法", "performed", "ok",
                                             "closed: the input method ended the connection (it quit or was stopped)"}));

  const auto own = first.waitForExit();
  ASSERT_TRUE(own.has_value()) << "the process that handled the menu must end";
  EXPECT_FALSE(own->signalled);
  EXPECT_EQ(own->code, 0);
  const auto other = second.waitForExit();
  ASSERT_TRUE(other.has_value()) << "the other copy must end";
  // Asked to end by SIGTERM, it ends its loop and exits on its own.
  EXPECT_FALSE(other->signalled);
  EXPECT_EQ(other->code, 0);
  EXPECT_FALSE(bystander.waitForExit(std::chrono::milliseconds(0)).has_value());
}

}  // namespace
}  // namespace mivela
