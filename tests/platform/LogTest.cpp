/*
 * Checks that the debug switch decides whether debug lines reach the system log, while the
 * in-process capture gets them either way. A recorder takes the place of the system log sink for
 * as long as it lives, so nothing has to be read back from syslog.
 */
#include "mivela/platform/Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace mivela {
namespace {

// Collects what would have gone to syslog while it lives.
class SystemLogRecorder {
 public:
  SystemLogRecorder() {
    // The sink holds a pointer to this object, so the destructor must put the previous sink back;
    // its body runs before the mutex and the lines are destroyed.
    previous_ = setSystemLogSink([this](Logger::Level, std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~SystemLogRecorder() { setSystemLogSink(std::move(previous_)); }

  bool contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  SystemLogSink previous_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(Logger, DebugLinesReachTheSystemLogOnlyWithTheSwitchOn) {
  // The switch is shared by the whole process, so its old value is put back at the end for tests
  // that run later.
  const bool was = debugLoggingEnabled();
  SystemLogRecorder syslog;
  LogCapture capture;
  const Logger logger("LogTest");

  setDebugLogging(false);
  logger.debug("transcript marker 7f3a");
  logger.info("info marker 7f3a");
  EXPECT_FALSE(syslog.contains("transcript marker 7f3a"));
  EXPECT_TRUE(syslog.contains("[com.mivela.keyboard:LogTest] info marker 7f3a"));
  EXPECT_TRUE(capture.contains("transcript marker 7f3a")) << "the process's own capture still sees it";

  setDebugLogging(true);
  logger.debug("switched marker 7f3a");
  EXPECT_TRUE(syslog.contains("switched marker 7f3a"));
  setDebugLogging(was);
}

}  // namespace
}  // namespace mivela
