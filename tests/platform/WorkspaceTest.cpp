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
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace mivela {
namespace {

class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() {
    // Answers only for "eudic"; prints nothing (and succeeds) otherwise, as
    // xdg-mime does for a scheme without a handler.
    script("query", "#!/bin/sh\n[ \"$3\" = \"x-scheme-handler/eudic\" ] && echo eudic.desktop\nexit 0\n");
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

  // The opener's time limit for a row: short for the opener that sleeps
  // (still at work when it runs out), ample for one that ends at once, so
  // that a loaded machine cannot turn its verdict into "still at work".
  static std::chrono::milliseconds stillAtWorkLimit(std::string_view opener) {
    return opener.starts_with("sleep") ? std::chrono::milliseconds(300) : std::chrono::seconds(30);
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

// Only a query that ran and succeeded without naming a desktop file says
// "no handler"; xdg-mime's own failures (3, 4) say nothing of the handler.
TEST_F(WorkspaceTest, OnlyAPlainNoMeansNoHandler) {
  const struct {
    const char* body;
    Workspace::HandlerAnswer answer;
  } cases[] = {
      {"echo eudic.desktop", Workspace::HandlerAnswer::handled},
      {"exit 0", Workspace::HandlerAnswer::notHandled},
      {"exit 3", Workspace::HandlerAnswer::unknown},
      {"exit 4", Workspace::HandlerAnswer::unknown},
      {"echo eudic.desktop; exit 4", Workspace::HandlerAnswer::unknown},
      {"kill -9 $$", Workspace::HandlerAnswer::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    script("answer", std::string("#!/bin/sh\n") + c.body + "\n");
    const Workspace workspace({.opener = (dir_ / "opener").string(), .mimeQuery = (dir_ / "answer").string()});
    EXPECT_EQ(workspace.queryHandler("eudic"), c.answer);
  }
  // Asked first, an answer that is no "no" leaves it to the opener.
  script("answer", "#!/bin/sh\nexit 4\n");
  const Workspace failing({.opener = (dir_ / "opener").string(), .mimeQuery = (dir_ / "answer").string()});
  EXPECT_EQ(failing.openAfterAsking("eudic://word"), Workspace::OpenResult::opened);
  EXPECT_EQ(opened(), "eudic://word\n");
  std::filesystem::remove(dir_ / "opened");
  EXPECT_EQ(workspace_.openAfterAsking("dict://word"), Workspace::OpenResult::noHandler);
  EXPECT_EQ(workspace_.openAfterAsking("eudic://word"), Workspace::OpenResult::opened);
  EXPECT_EQ(opened(), "eudic://word\n") << "the plain no started no opener";
}

// Where the desktop cannot open an address, the fallback program gets it;
// an opener that succeeds or is still at work leaves it alone.
TEST_F(WorkspaceTest, TheFallbackOpensWhatTheDesktopCannot) {
  const auto fallback = (dir_ / "fallback").string();
  // Written whole, then moved into place: a reader never sees it half done.
  script("fallback", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "fell-back.tmp").string() + "'\nmv '" +
                         (dir_ / "fell-back.tmp").string() + "' '" + (dir_ / "fell-back").string() + "'\n");
  const auto fellBack = [&] {
    for (int i = 0; i < 3000 && !std::filesystem::exists(dir_ / "fell-back"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream file(dir_ / "fell-back");
    std::stringstream text;
    text << file.rdbuf();
    std::filesystem::remove(dir_ / "fell-back");
    return text.str();
  };
  const struct {
    const char* opener;  // empty: none on PATH
    const char* query;
    const char* received;
  } cases[] = {
      {"exit 3", "echo mivelakeyboard.desktop", "mivelakeyboard://settings\n"},
      {"exit 4", "exit 4", "mivelakeyboard://settings\n"},
      {"", "exit 4", "mivelakeyboard://settings\n"},
      {"exit 0", "exit 0", "mivelakeyboard://settings\n"},  // the desktop's plain no: the opener is not asked
      {"exit 0", "echo mivelakeyboard.desktop", ""},
      {"sleep 10", "echo mivelakeyboard.desktop", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.opener) + " / " + c.query);
    script("verdict", std::string("#!/bin/sh\n") + c.opener + "\n");
    script("answer", std::string("#!/bin/sh\n") + c.query + "\n");
    const Workspace workspace({.opener = *c.opener ? (dir_ / "verdict").string() : "mivela-no-such-opener",
                               .mimeQuery = (dir_ / "answer").string(),
                               .queryTimeLimit = std::chrono::seconds(30),
                               .openTimeLimit = stillAtWorkLimit(c.opener),
                               .fallbackOpener = fallback});
    EXPECT_EQ(workspace.openAfterAsking("mivelakeyboard://settings"), Workspace::OpenResult::opened);
    if (*c.received) {
      EXPECT_EQ(fellBack(), c.received);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir_ / "fell-back"));
    }
  }
  // Without a fallback that starts, the failure stands.
  const Workspace broken({.opener = "mivela-no-such-opener", .mimeQuery = (dir_ / "none").string(),
                          .fallbackOpener = (dir_ / "none").string()});
  EXPECT_EQ(broken.openAfterAsking("mivelakeyboard://settings"), Workspace::OpenResult::openerMissing);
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
      // Still at work at the time limit, as xdg-open waiting for the
      // application it started: no failure.
      {"sleep 10", Workspace::OpenResult::opened, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    script("verdict", std::string("#!/bin/sh\n") + c.body + "\n");
    const Workspace workspace({.opener = (dir_ / "verdict").string(), .openTimeLimit = stillAtWorkLimit(c.body)});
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

// The number of threads of this process.
int workspaceTestThreads() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Whether process `pid` has ended and been collected (no zombie is left).
bool workspaceTestCollected(const std::string& pid) {
  for (int i = 0; i < 1000; ++i) {
    if (!std::filesystem::exists("/proc/" + pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Openers still at work and programs started detached are collected once
// they end, by one thread however many there are.
TEST_F(WorkspaceTest, ChildrenLeftRunningAreCollectedByOneThread) {
  const auto release = dir_ / "release";
  // Notes its process id, then waits to be released.
  script("waiting", "#!/bin/sh\necho $$ >> '" + (dir_ / "pids").string() + "'\nwhile [ ! -e '" + release.string() +
                        "' ]; do sleep 0.05; done\n");
  const Workspace waiting({.opener = (dir_ / "waiting").string(), .openTimeLimit = std::chrono::milliseconds(100)});
  const int before = workspaceTestThreads();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(waiting.open("dict://word"), Workspace::OpenResult::opened);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(waiting.openAndWait("dict://word"), Workspace::OpenResult::opened);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Workspace::startDetached({(dir_ / "waiting").string()}));
  std::vector<std::string> pids;
  for (int i = 0; i < 500 && pids.size() < 9; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pids.clear();
    std::ifstream file(dir_ / "pids");
    for (std::string pid; std::getline(file, pid);) pids.push_back(pid);
  }
  ASSERT_EQ(pids.size(), 9u);
  EXPECT_LE(workspaceTestThreads(), before + 1) << "one thread collects the children";
  std::ofstream(release) << "";
  for (const auto& pid : pids) EXPECT_TRUE(workspaceTestCollected(pid)) << pid;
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
