/*
 * Checks how running copies of an executable are found by path and ended, using real child
 * processes. Each child is a copy of the sleep program placed under a chosen name, so that only
 * the path tells it apart. The cases cover a namesake in another folder, an executable replaced
 * while it runs, and the calling process itself.
 */
#include "mivela/platform/RunningInputMethods.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "ime/Subprocess.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using test::Subprocess;

// A stand-in executable: a copy of sleep at `path`.
fs::path installSleeper(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The order in which process ids are returned is not part of what is tested, so both sides are
// sorted before comparing.
std::vector<pid_t> sorted(std::vector<pid_t> pids) {
  std::sort(pids.begin(), pids.end());
  return pids;
}

TEST(RunningInputMethods, EndsTheProcessesOfThatExecutableOnlyNotThoseOfTheSameName) {
  test::TempDir dir;
  const auto ours = installSleeper(dir / "Ours.app" / "MivelaKeyboardMacOs");
  // Same file name in another folder: matching by process name would end this one as well.
  const auto lookalike = installSleeper(dir / "Other.app" / "MivelaKeyboardMacOs");
  Subprocess first({ours.string(), "60"});
  Subprocess second({ours.string(), "60"});
  Subprocess sameName({lookalike.string(), "60"});
  Subprocess unrelated({"/bin/sleep", "60"});

  EXPECT_EQ(sorted(RunningInputMethods::find(ours)), sorted({first.pid(), second.pid()}));
  EXPECT_EQ(RunningInputMethods::terminateOthers(ours), 2u);
  for (auto* process : {&first, &second}) {
    const auto exit = process->waitForExit();
    ASSERT_TRUE(exit.has_value());
    // Death by SIGTERM, and not an ordinary exit, shows that the request ended the sleeper before
    // its 60 seconds were up.
    EXPECT_TRUE(exit->signalled);
    EXPECT_EQ(exit->code, SIGTERM);
  }
  // A wait of zero only polls, and no value means that the process has not ended.
  for (auto* process : {&sameName, &unrelated}) {
    EXPECT_FALSE(process->waitForExit(std::chrono::milliseconds(0)).has_value()) << "must still run";
  }
  EXPECT_TRUE(RunningInputMethods::find(ours).empty());
}

TEST(RunningInputMethods, ACopyStillRunningFromAReplacedExecutableIsFound) {
  test::TempDir dir;
  const auto ours = installSleeper(dir / "Ours.app" / "MivelaKeyboardMacOs");
  Subprocess old({ours.string(), "60"});
  // An update puts a new file in its place; the old process still runs the old one.
  fs::remove(ours);
  // The old file was removed first, so this makes a new one under the same path. Copying onto the
  // running file would fail on Linux, which refuses writes to an executable in use.
  installSleeper(ours);
  EXPECT_EQ(RunningInputMethods::find(ours), std::vector<pid_t>{old.pid()});
}

TEST(RunningInputMethods, NeverCountsThisProcess) {
  const auto self = RunningInputMethods::currentExecutable();
  ASSERT_FALSE(self.empty());
  const auto found = RunningInputMethods::find(self);
  // Counts only this process id and does not expect an empty list, because another run of the same
  // test binary may be active.
  EXPECT_EQ(std::count(found.begin(), found.end(), ::getpid()), 0);
  EXPECT_TRUE(RunningInputMethods::find("").empty());
  EXPECT_TRUE(RunningInputMethods::find("/no/such/program").empty());
}

}  // namespace
}  // namespace mivela
