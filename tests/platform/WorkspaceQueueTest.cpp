// Requests to open addresses on the workspace's queue, with stand-in query
// and opener programs: a request made while one for the same address is
// pending shares its outcome and starts nothing, and a closed queue runs
// nothing more and reports nothing.

#include "mivela/platform/WorkspaceQueue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace mivela {
namespace {

class WorkspaceQueueTest : public ::testing::Test {
 protected:
  WorkspaceQueueTest() {
    // Notes each scheme asked about, and answers once released.
    script("query", "#!/bin/sh\necho \"$3\" >> '" + (dir_ / "asked").string() + "'\nwhile [ ! -e '" +
                        (dir_ / "release").string() + "' ]; do sleep 0.02; done\necho handler.desktop\n");
    // Notes each address it opens.
    script("opener", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (dir_ / "opened").string() + "'\n");
  }

  void script(const std::string& name, const std::string& body) {
    const auto path = dir_ / name;
    std::ofstream(path) << body;
    ::chmod(path.c_str(), 0755);
  }
  std::vector<std::string> lines(const std::string& name) const {
    std::ifstream file(dir_ / name);
    std::vector<std::string> read;
    for (std::string line; std::getline(file, line);) read.push_back(line);
    return read;
  }
  // Waits until the query has been asked `count` times.
  bool askedTimes(std::size_t count) const {
    for (int i = 0; i < 1000 && lines("asked").size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines("asked").size() == count;
  }
  void release() { std::ofstream(dir_ / "release") << ""; }

  // The outcomes reported, in order, as "<request> <result>".
  struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;

    std::function<void(Workspace::OpenResult)> to(const std::string& request) {
      return [this, request](Workspace::OpenResult result) {
        std::lock_guard lock(mutex);
        seen.push_back(request + " " + (result == Workspace::OpenResult::opened ? "opened" : "failed"));
        changed.notify_all();
      };
    }
    std::vector<std::string> waitFor(std::size_t count) {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= count; });
      return seen;
    }
  };

  test::TempDir dir_;
  Workspace workspace_{{.opener = (dir_ / "opener").string(), .mimeQuery = (dir_ / "query").string()}};
};

TEST_F(WorkspaceQueueTest, ARequestWhileOneIsPendingGetsItsOutcome) {
  Reports reports;
  WorkspaceQueue queue(workspace_, "test.workspace");
  queue.open("mivelakeyboard://settings", reports.to("first"));
  ASSERT_TRUE(askedTimes(1));
  // While the desktop is asked: the same address joins, another waits its turn.
  queue.open("mivelakeyboard://settings", reports.to("second"));
  queue.open("eudic://word", reports.to("other"));
  queue.open("mivelakeyboard://settings", reports.to("third"));
  release();
  EXPECT_EQ(reports.waitFor(4),
            (std::vector<std::string>{"first opened", "second opened", "third opened", "other opened"}));
  EXPECT_EQ(lines("asked"), (std::vector<std::string>{"x-scheme-handler/mivelakeyboard", "x-scheme-handler/eudic"}));
  EXPECT_EQ(lines("opened"), (std::vector<std::string>{"mivelakeyboard://settings", "eudic://word"}));

  // Once answered, a new request is asked and opened again.
  queue.open("mivelakeyboard://settings", reports.to("later"));
  EXPECT_EQ(reports.waitFor(5).back(), "later opened");
  EXPECT_EQ(lines("opened").size(), 3u);
}

TEST_F(WorkspaceQueueTest, AClosedQueueRunsNothingMoreAndReportsNothing) {
  Reports reports;
  {
    WorkspaceQueue queue(workspace_, "test.workspace");
    queue.open("mivelakeyboard://settings", reports.to("under way"));
    ASSERT_TRUE(askedTimes(1));
    queue.open("eudic://word", reports.to("queued"));
    queue.close();
    queue.open("dict://word", reports.to("after"));
    release();
    // Leaving the scope waits for the request under way.
  }
  EXPECT_EQ(reports.seen, std::vector<std::string>{});
  EXPECT_EQ(lines("asked"), std::vector<std::string>{"x-scheme-handler/mivelakeyboard"});
}

}  // namespace
}  // namespace mivela
