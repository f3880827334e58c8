#pragma once
// Logging in two forms: plain lines on standard output (the bracketed
// component lines such as "[Repository] ...") and system-log entries under a
// subsystem and category. Debug entries (transcripts, replies, spoken text)
// reach the system log only while the debug switch is on, since the journal
// keeps them on disk. Safe from any thread. Never pass a secret.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

inline constexpr std::string_view kLogSubsystem = "com.mivela.keyboard";

// Prints one plain log line to standard output.
void logLine(std::string_view line);

class Logger {
 public:
  enum class Level { debug, info, notice, error, fault };

  explicit Logger(std::string category, std::string subsystem = std::string(kLogSubsystem));

  void debug(std::string_view message) const { write(Level::debug, message); }
  void info(std::string_view message) const { write(Level::info, message); }
  void notice(std::string_view message) const { write(Level::notice, message); }
  void error(std::string_view message) const { write(Level::error, message); }
  void fault(std::string_view message) const { write(Level::fault, message); }

  const std::string& category() const { return category_; }
  const std::string& subsystem() const { return subsystem_; }

 private:
  void write(Level level, std::string_view message) const;

  std::string category_;
  std::string subsystem_;
};

// The debug switch: off unless the environment variable "MIVELA_DEBUG_LOG"
// is "1" when the first entry is logged, or the program turns it on.
void setDebugLogging(bool enabled);
bool debugLoggingEnabled();

// Where system-log entries go: syslog, unless a sink is set (a test's own).
// The sink gets the entry's level and its formatted line; null restores
// syslog. Returns the sink that was set before.
using SystemLogSink = std::function<void(Logger::Level level, std::string_view line)>;
SystemLogSink setSystemLogSink(SystemLogSink sink);

// One log entry, as seen by a LogCapture.
struct LogRecord {
  bool system = false;  // false: a plain line; true: a system-log entry
  Logger::Level level = Logger::Level::info;
  std::string subsystem;
  std::string category;
  std::string message;
};

// Records every entry logged in the process while it lives, for tests.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  // True when some entry's message contains `text`.
  bool contains(std::string_view text) const;

  void add(LogRecord record);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mivela
