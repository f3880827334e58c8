/*
 * Runs a child program until it ends or a time limit passes, and gathers its standard output
 * through a pipe. runProgram() forks, execChild() turns the child into the program, and the parent
 * reads until end of output or the deadline before reap() collects the exit status. One deadline,
 * taken before the fork, covers both reading and waiting.
 */
#include "mivela/platform/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace mivela {

namespace {

using Clock = std::chrono::steady_clock;

// Between fork and exec only system calls run: the parent may have threads
// holding locks.
[[noreturn]] void execChild(const char* path, char* const* argv, int outputFd, std::uint64_t memoryLimit) {
  // A group of its own, so a timeout ends whatever the child started too.
  setpgid(0, 0);
  const int nullFd = open("/dev/null", O_RDWR);
  if (nullFd >= 0) {
    dup2(nullFd, 0);
    dup2(nullFd, 2);
  }
  // dup2 leaves close-on-exec off on descriptor 1, so this copy survives execv while the pipe's
  // own O_CLOEXEC ends close.
  dup2(outputFd, 1);
  if (memoryLimit > 0) {
    const rlimit limit{memoryLimit, memoryLimit};
    setrlimit(RLIMIT_AS, &limit);
  }
  execv(path, argv);
  // A failed execv reaches the caller as exit code 127 with `started` true, since the fork itself
  // succeeded.
  _exit(127);
}

// Waits for the child until `deadline`; true when it was reaped.
bool reap(pid_t pid, Clock::time_point deadline, int& status) {
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

ProgramRunResult runProgram(const std::string& path, const std::vector<std::string>& arguments,
                            const ProgramRunOptions& options) {
  ProgramRunResult result;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  // Built before the fork, because allocating in the child could hang on a lock that another
  // thread held.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto deadline = Clock::now() + options.timeLimit;
  const pid_t pid = fork();
  if (pid == 0) execChild(path.c_str(), argv.data(), pipeFds[1], options.memoryLimitBytes);
  // The parent's copy must go, or read() would not report end of file after the child exits.
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    return result;
  }
  result.started = true;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fd{pipeFds[0], POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    // Output past the cap is still read and dropped, so the child does not block on a full pipe:
    // with a cap of 10 and 8 bytes held, a read of 5 keeps 2.
    const auto room = options.maxOutputBytes - std::min(options.maxOutputBytes, result.output.size());
    result.output.append(buffer, std::min(room, static_cast<std::size_t>(count)));
  }
  close(pipeFds[0]);
  int status = 0;
  if (!reap(pid, deadline, status)) {
    result.timedOut = true;
    kill(-pid, SIGKILL);
    // Covers a child that has not reached setpgid yet, when no group bears its id.
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace mivela
