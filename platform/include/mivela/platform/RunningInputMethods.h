#pragma once
// Finds and ends the running copies of the input method: processes of this
// user whose executable, as the kernel reports it through
// /proc/<pid>/exe, is the given file, never matched by name or by a pid
// file. Any thread; stateless.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace mivela {

class RunningInputMethods {
 public:
  // The running executable of this process ("/proc/self/exe").
  static std::filesystem::path currentExecutable();

  // The processes of this user, this one excepted, whose executable is
  // `executable`: the same file, or the file that stood at that path before
  // it was deleted or replaced.
  static std::vector<pid_t> find(const std::filesystem::path& executable);

  // Asks every process that find() returns to terminate (SIGTERM), checking
  // each one's executable again through a process handle just before, so a
  // reused process id is never signalled. Returns how many were asked.
  static std::size_t terminateOthers(const std::filesystem::path& executable);

  // When the process started, from its start time after boot in
  // /proc/<pid>/stat (to one clock tick, 1/100 s);
  // nothing when it is gone or unreadable.
  static std::optional<std::chrono::system_clock::time_point> launchDate(pid_t pid);
};

}  // namespace mivela
