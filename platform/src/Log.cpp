#include "mivela/platform/Log.h"

#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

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

}  // namespace

void logLine(std::string_view line) {
  {
    static std::mutex stdoutMutex;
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
  static std::once_flag opened;
  std::call_once(opened, [] { openlog(kLogSubsystem.data(), LOG_PID | LOG_NDELAY, LOG_USER); });
  syslog(syslogPriority(level), "[%s:%s] %.*s", subsystem_.c_str(), category_.c_str(),
         static_cast<int>(message.size()), message.data());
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
  return state_->records;
}

bool LogCapture::contains(std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->records.begin(), state_->records.end(),
                     [&](const LogRecord& record) { return record.message.find(text) != std::string::npos; });
}

}  // namespace mivela
