// The desktop's address handlers through stand-in programs on PATH: the
// scheme query reads the handler's desktop file, and the opener receives
// the address as its one argument, untouched by any shell.

#include "mivela/platform/Workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "support/TempDir.h"

namespace mivela {
namespace {

class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() {
    // Answers only for "eudic"; prints nothing (and fails) otherwise, as
    // xdg-mime does for a scheme without a handler.
    script("query", "#!/bin/sh\n[ \"$3\" = \"x-scheme-handler/eudic\" ] && echo eudic.desktop && exit 0\nexit 1\n");
    // Writes each argument on a line of its own.
    script("opener", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (dir_ / "opened").string() +
                         ".tmp\"\nmv \"" + (dir_ / "opened").string() + ".tmp\" \"" + (dir_ / "opened").string() +
                         "\"\n");
  }

  void script(const std::string& name, const std::string& body) {
    const auto path = dir_ / name;
    std::ofstream(path) << body;
    ::chmod(path.c_str(), 0755);
  }
  // The opener's arguments once it has run.
  std::string opened() {
    const auto path = dir_ / "opened";
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  test::TempDir dir_;
  Workspace workspace_{{.opener = (dir_ / "opener").string(), .mimeQuery = (dir_ / "query").string()}};
};

TEST_F(WorkspaceTest, SchemeHandlersAreAskedOfTheDesktop) {
  EXPECT_TRUE(workspace_.hasHandler("eudic"));
  EXPECT_FALSE(workspace_.hasHandler("dict"));
  // Not a scheme: nothing is asked.
  EXPECT_FALSE(workspace_.hasHandler("eudic;true"));
  EXPECT_FALSE(workspace_.hasHandler(""));
  EXPECT_FALSE(Workspace({.opener = "xdg-open", .mimeQuery = (dir_ / "none").string()}).hasHandler("eudic"));
}

TEST_F(WorkspaceTest, AQueryThatHangsIsKilledAtItsTimeLimit) {
  script("hang", "#!/bin/sh\nsleep 60\necho eudic.desktop\n");
  const Workspace hanging({.opener = "xdg-open", .mimeQuery = (dir_ / "hang").string(), .queryTimeLimit = std::chrono::milliseconds(200)});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(hanging.hasHandler("eudic"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "waited for the query to end";
  // A query that did not answer has not said "no handler".
  EXPECT_EQ(hanging.queryHandler("eudic"), Workspace::HandlerAnswer::unknown);
  EXPECT_EQ(Workspace({.mimeQuery = (dir_ / "none").string()}).queryHandler("eudic"), Workspace::HandlerAnswer::unknown);
  EXPECT_EQ(workspace_.queryHandler("dict"), Workspace::HandlerAnswer::notHandled);
  EXPECT_EQ(workspace_.queryHandler("eudic"), Workspace::HandlerAnswer::handled);
}

// The opener's verdict, as xdg-open gives it in its exit status.
TEST_F(WorkspaceTest, AnOpenerThatFailsOrDoesNotAnswerIsToldApart) {
  const struct {
    const char* body;
    Workspace::OpenResult result;
    const char* messageKey;
  } cases[] = {
      {"exit 0", Workspace::OpenResult::opened, ""},
      {"exit 3", Workspace::OpenResult::noHandler, "Workspace_Open_No_Handler"},
      {"exit 4", Workspace::OpenResult::failed, "Workspace_Open_Failed"},
      {"kill -9 $$", Workspace::OpenResult::failed, "Workspace_Open_Failed"},
      {"sleep 10", Workspace::OpenResult::timedOut, "Workspace_Open_Timed_Out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    script("verdict", std::string("#!/bin/sh\n") + c.body + "\n");
    const Workspace workspace({.opener = (dir_ / "verdict").string(), .openTimeLimit = std::chrono::milliseconds(300)});
    const auto result = workspace.openAndWait("dict://word");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Workspace::failureMessageKey(result), c.messageKey);
  }
  const Workspace missing({.opener = "mivela-no-such-opener"});
  EXPECT_EQ(missing.openAndWait("dict://word"), Workspace::OpenResult::openerMissing);
  EXPECT_EQ(Workspace::failureMessageKey(Workspace::OpenResult::openerMissing), "Workspace_Open_No_Opener");
}

TEST_F(WorkspaceTest, AnOpenInTheBackgroundReportsOnItsOwnThread) {
  std::promise<std::pair<Workspace::OpenResult, std::thread::id>> reported;
  workspace_.openInBackground("dict://word", [&](Workspace::OpenResult result) {
    reported.set_value({result, std::this_thread::get_id()});
  });
  const auto [result, thread] = reported.get_future().get();
  EXPECT_EQ(result, Workspace::OpenResult::opened);
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(opened(), "dict://word\n");
}

TEST_F(WorkspaceTest, TheCachedAnswerIsAskedOnceOffTheCallingThread) {
  const auto log = (dir_ / "asked").string();
  script("counting", "#!/bin/sh\necho asked >> \"" + log + "\"\nsleep 0.3\necho eudic.desktop\n");
  const Workspace counting({.opener = "xdg-open", .mimeQuery = (dir_ / "counting").string()});
  EXPECT_FALSE(counting.cachedHasHandler("eudic")) << "no answer yet: the caller does not wait";
  bool answered = false;
  for (int i = 0; i < 500 && !answered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    answered = counting.cachedHasHandler("eudic");
  }
  EXPECT_TRUE(answered);
  std::ifstream asked(log);
  std::string line;
  int count = 0;
  while (std::getline(asked, line)) ++count;
  EXPECT_EQ(count, 1);
}

TEST_F(WorkspaceTest, TheOpenerGetsTheAddressAsItsOnlyArgument) {
  const std::string address = "dict://it's $(touch pwned) `x`; a b";
  EXPECT_EQ(workspace_.open(address), Workspace::OpenResult::opened);
  EXPECT_EQ(opened(), address + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(WorkspaceTest, AMissingOpenerIsReported) {
  const Workspace missing({.opener = "mivela-no-such-opener", .mimeQuery = "xdg-mime"});
  EXPECT_EQ(missing.open("dict://word"), Workspace::OpenResult::openerMissing);
  EXPECT_EQ(Workspace::findExecutable("mivela-no-such-opener"), "");
  EXPECT_NE(Workspace::findExecutable("sh"), "");
}

TEST(WorkspaceStart, AProgramStartsFromItsArgumentVectorWithoutAShell) {
  EXPECT_FALSE(Workspace::startDetached({}));
  EXPECT_FALSE(Workspace::startDetached({"mivela-no-such-settings"}));
  const test::TempDir dir;
  const auto marker = dir.path() / "started; $(touch pwned)";
  ASSERT_TRUE(Workspace::startDetached({"touch", marker.string()}));
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

}  // namespace
}  // namespace mivela
