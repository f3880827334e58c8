/*
 * Finds the current user's processes that run a given executable, asks them to terminate, and
 * works out when a process started. The information comes from /proc: find() walks its numeric
 * entries and filters them by owner and by runs(), and terminateOthers() checks runs() again just
 * before it signals, because a process may have changed since the scan. The calling process is
 * left out of the results. Processes that vanish midway simply fail a check and are skipped.
 */
#include "mivela/platform/RunningInputMethods.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>

#include "mivela/platform/Log.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

const Logger& logger() {
  static const Logger log("RunningInputMethods");
  return log;
}

constexpr std::string_view kDeletedSuffix = " (deleted)";

// Device and inode together name a file, so two paths that reach the same file through links
// compare equal.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

std::optional<FileIdentity> identityOf(const fs::path& path) {
  // stat follows links, so for a /proc exe link this yields the running file itself.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// Whether the process's executable is `executable`: the same file, or a
// deleted file that stood at the same path.
bool runs(pid_t pid, const fs::path& executable, const std::optional<FileIdentity>& identity) {
  const fs::path link = "/proc/" + std::to_string(pid) + "/exe";
  // There is no identity when nothing stands at the path now; the link text below then decides
  // alone.
  if (identity) {
    if (const auto running = identityOf(link)) {
      if (running->device == identity->device && running->inode == identity->inode) return true;
    }
  }
  std::error_code error;
  const std::string target = fs::read_symlink(link, error).string();
  // Reached also when a new file has replaced the running one and the inodes differ. The kernel
  // then reports "/opt/app (deleted)", which matches "/opt/app" once the suffix is cut off.
  if (error || !target.ends_with(kDeletedSuffix)) return false;
  return target.substr(0, target.size() - kDeletedSuffix.size()) == executable.string();
}

bool ownedByThisUser(pid_t pid) {
  struct stat info {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::getuid();
}

}  // namespace

fs::path RunningInputMethods::currentExecutable() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
}

std::vector<pid_t> RunningInputMethods::find(const fs::path& executable) {
  std::vector<pid_t> found;
  if (executable.empty()) return found;
  const auto identity = identityOf(executable);
  const pid_t self = ::getpid();
  std::error_code error;
  // A failure while listing ends the scan, and what was found so far is returned.
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    const auto [rest, status] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a number, which drops entries such as "self" or "meminfo".
    if (status != std::errc() || rest != name.data() + name.size() || pid == self) continue;
    if (ownedByThisUser(pid) && runs(pid, executable, identity)) found.push_back(pid);
  }
  return found;
}

std::size_t RunningInputMethods::terminateOthers(const fs::path& executable) {
  const auto identity = identityOf(executable);
  std::size_t asked = 0;
  for (const pid_t pid : find(executable)) {
    // The handle pins the process: once it is open, the id cannot pass to
    // another process before the signal is sent through it.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0) {
      if (errno != ENOSYS) continue;  // gone already
      // Kernels without pidfd_open get a plain kill, again after a fresh look at the executable.
      if (runs(pid, executable, identity) && ::kill(pid, SIGTERM) == 0) ++asked;
      continue;
    }
    if (runs(pid, executable, identity) && ::syscall(SYS_pidfd_send_signal, handle, SIGTERM, nullptr, 0) == 0) {
      ++asked;
      logger().info("asked process " + std::to_string(pid) + " to terminate");
    }
    ::close(handle);
  }
  // Counts signals accepted by the kernel, not processes that have exited; nothing here waits for
  // them.
  return asked;
}

std::optional<std::chrono::system_clock::time_point> RunningInputMethods::launchDate(pid_t pid) {
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(statFile, line)) return std::nullopt;
  // The command name in parentheses may hold spaces: fields are counted
  // after its closing parenthesis, where field 3 (the state) begins.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  unsigned long long startTicks = 0;
  // Numbering starts at 3 to agree with the stat layout, so index 22 is the start time in clock
  // ticks. A line with fewer fields leaves the stream failed, which the check below turns into
  // nothing.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) startTicks = std::stoull(field);
  }
  if (!fields) return std::nullopt;
  // The start time counts from boot: boot time is now less the time since boot.
  timespec realtime{}, sinceBootNow{};
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  // CLOCK_BOOTTIME also counts time spent suspended, as the process start time does; a clock that
  // stops in suspend would shift the result.
  if (::clock_gettime(CLOCK_REALTIME, &realtime) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBootNow) != 0 ||
      ticksPerSecond <= 0) {
    return std::nullopt;
  }
  using std::chrono::nanoseconds;
  const auto toDuration = [](const timespec& time) { return std::chrono::seconds(time.tv_sec) + nanoseconds(time.tv_nsec); };
  const auto boot = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(toDuration(realtime) - toDuration(sinceBootNow)));
  // Multiplying before dividing keeps the milliseconds: 1234 ticks at 100 per second give 12340
  // ms, not 12000.
  const auto sinceBoot = std::chrono::milliseconds(static_cast<long long>(startTicks) * 1000 / ticksPerSecond);
  return boot + sinceBoot;
}

}  // namespace mivela
