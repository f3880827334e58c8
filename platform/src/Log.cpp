/*
 * Sends log messages to the system log, or to an installed sink in its place, and hands a copy to
 * each live LogCapture. Logger::write() is the path for categorized messages, while logLine()
 * prints plain lines to standard output. Captures enter a global list on construction and leave it
 * on destruction. One mutex guards that list, another the sink.
 */
#include "mivela/platform/Log.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace mivela {
namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<LogCapture*>& captures() {
  static std::vector<LogCapture*> list;
  return list;
}

void dispatch(const LogRecord& record) {
  // Held during the calls, so a capture cannot be destroyed while a record is being added to it.
  // The capture's own mutex is taken second.
  std::lock_guard lock(registryMutex());
  for (auto* capture : captures()) capture->add(record);
}

int syslogPriority(Logger::Level level) {
  switch (level) {
    case Logger::Level::debug: return LOG_DEBUG;
    case Logger::Level::info: return LOG_INFO;
    case Logger::Level::notice: return LOG_NOTICE;
    case Logger::Level::error: return LOG_ERR;
    case Logger::Level::fault: return LOG_CRIT;
  }
  return LOG_INFO;
}

// The environment is read on first use, and only the exact value "1" turns debugging on: "true" or
// "10" does not. setDebugLogging() overrides it later.
std::atomic<bool>& debugSwitch() {
  static std::atomic<bool> enabled = [] {
    const char* value = std::getenv("MIVELA_DEBUG_LOG");
    return value && std::strcmp(value, "1") == 0;
  }();
  return enabled;
}

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

SystemLogSink& systemLogSink() {
  static SystemLogSink sink;
  return sink;
}

void writeToSystemLog(Logger::Level level, const std::string& line) {
  {
    // The sink runs under this lock, so it must not log or replace the sink itself, or it would
    // deadlock.
    std::lock_guard lock(sinkMutex());
    if (const SystemLogSink& sink = systemLogSink()) {
      sink(level, line);
      return;
    }
  }
  static std::once_flag opened;
  // openlog() keeps the pointer it is given, so the name must outlive all logging.
  std::call_once(opened, [] { openlog(kLogSubsystem.data(), LOG_PID | LOG_NDELAY, LOG_USER); });
  // The fixed format keeps percent signs in a message from being read as conversions.
  syslog(syslogPriority(level), "%s", line.c_str());
}

}  // namespace

void setDebugLogging(bool enabled) { debugSwitch() = enabled; }

bool debugLoggingEnabled() { return debugSwitch(); }

// Returns the previous sink so that the caller can restore it. An empty sink brings back syslog.
SystemLogSink setSystemLogSink(SystemLogSink sink) {
  std::lock_guard lock(sinkMutex());
  return std::exchange(systemLogSink(), std::move(sink));
}

void logLine(std::string_view line) {
  {
    static std::mutex stdoutMutex;
    // Keeps a line and its newline together when several threads print.
    std::lock_guard lock(stdoutMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  dispatch(LogRecord{false, Logger::Level::info, {}, {}, std::string(line)});
}

Logger::Logger(std::string category, std::string subsystem)
    : category_(std::move(category)), subsystem_(std::move(subsystem)) {}

void Logger::write(Level level, std::string_view message) const {
  // The debug switch affects only the system log. Captures receive debug records even when it is
  // off.
  if (level != Level::debug || debugLoggingEnabled()) {
    std::string line = "[" + subsystem_ + ":" + category_ + "] ";
    line += message;
    writeToSystemLog(level, line);
  }
  dispatch(LogRecord{true, level, subsystem_, category_, std::string(message)});
}

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<LogRecord> records;
};

LogCapture::LogCapture() : state_(std::make_unique<State>()) {
  std::lock_guard lock(registryMutex());
  captures().push_back(this);
}

LogCapture::~LogCapture() {
  {
    std::lock_guard lock(registryMutex());
    std::erase(captures(), this);
  }
}

void LogCapture::add(LogRecord record) {
  std::lock_guard lock(state_->mutex);
  state_->records.push_back(std::move(record));
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(state_->mutex);
  // Returns a copy, as other threads may add records once the lock is released.
  return state_->records;
}

// Searches the message alone, not the subsystem or category.
bool LogCapture::contains(std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->records.begin(), state_->records.end(),
                     [&](const LogRecord& record) { return record.message.find(text) != std::string::npos; });
}

}  // namespace mivela
