#pragma once
// A child process for the end-to-end tests: started with its own arguments
// and environment additions, its standard output read line by line, its end
// awaited through a process handle (no polling by sleep). Killed when the
// object goes. One test thread.

#include "support/LineReader.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace mivela::test {

class Subprocess {
 public:
  // How the process ended.
  struct Exit {
    bool signalled = false;
    int code = 0;  // the exit status, or the signal
  };

  Subprocess(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment = {}) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      if (!environment.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const int status = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    output_ = fds[0];
    if (status != 0) throw std::runtime_error("cannot start " + arguments.front());
    handle_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~Subprocess() {
    if (!exit_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
    if (handle_ >= 0) ::close(handle_);
  }
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }

  // The next output line; nothing at the end of the output or after `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return lines_.readLine(output_, timeout);
  }

  // Lines until one contains `text` (included); nothing when it never comes.
  std::optional<std::vector<std::string>> readUntil(const std::string& text) {
    std::vector<std::string> lines;
    while (auto line = readLine()) {
      lines.push_back(*line);
      if (line->find(text) != std::string::npos) return lines;
    }
    return std::nullopt;
  }

  // How it ended, or nothing when it still runs after `timeout`.
  std::optional<Exit> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (exit_) return exit_;
    pollfd entry{handle_, POLLIN, 0};
    if (handle_ >= 0 && ::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    exit_ = WIFSIGNALED(status) ? Exit{true, WTERMSIG(status)} : Exit{false, WEXITSTATUS(status)};
    return exit_;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int handle_ = -1;
  LineReader lines_;
  std::optional<Exit> exit_;
};

}  // namespace mivela::test
