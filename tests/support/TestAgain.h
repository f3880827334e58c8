#pragma once
// Runs the current test again in a new process of the same test program (an
// exec, not a fork that keeps the test's threads), for a test whose child
// half needs a process of its own: an address-space limit, an allocator
// setting read at start. The child half tells itself apart by an argument or
// a variable given here. Call from the test's thread.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace mivela::test {

struct TestAgainOptions {
  // After the test's filter.
  std::vector<std::string> arguments = {};
  // "NAME=value", in place of any variable of that name.
  std::vector<std::string> environment = {};
  // The child's address-space limit (RLIMIT_AS), in bytes.
  std::optional<rlim_t> addressSpace = std::nullopt;
};

// The child's wait status, or -1 when it could not be started.
inline int runThisTestAgain(const TestAgainOptions& options) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> arguments = {program,
                                        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = options.environment;
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view entry(*variable);
    const bool replaced = std::any_of(options.environment.begin(), options.environment.end(), [&](const std::string& own) {
      return entry.substr(0, entry.find('=') + 1) == std::string_view(own).substr(0, own.find('=') + 1);
    });
    if (!replaced) environment.emplace_back(entry);
  }
  std::vector<char*> argumentPointers;
  for (auto& argument : arguments) argumentPointers.push_back(argument.data());
  argumentPointers.push_back(nullptr);
  std::vector<char*> environmentPointers;
  for (auto& variable : environment) environmentPointers.push_back(variable.data());
  environmentPointers.push_back(nullptr);

  // Only async-signal-safe calls between fork and exec.
  const pid_t child = ::fork();
  if (child == 0) {
    if (options.addressSpace) {
      const rlimit limit{.rlim_cur = *options.addressSpace, .rlim_max = *options.addressSpace};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    ::execve(program.c_str(), argumentPointers.data(), environmentPointers.data());
    ::_exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return status;
}

}  // namespace mivela::test
