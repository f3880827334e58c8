#pragma once
// Runs another program to its end within a time limit, keeping a bounded
// part of its standard output: for short-lived helpers whose failure (a
// crash, a hang, too much memory) must not touch the calling process. The
// call blocks; any thread but the main one.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace mivela {

struct ProgramRunOptions {
  // The child is killed once this passes.
  std::chrono::milliseconds timeLimit{std::chrono::seconds(10)};
  // Standard output beyond this is read and dropped.
  std::size_t maxOutputBytes = 64u << 10;
  // The child's address-space limit in bytes; 0 leaves it unlimited.
  std::uint64_t memoryLimitBytes = 0;
};

struct ProgramRunResult {
  bool started = false;
  bool timedOut = false;
  // The exit status, or -1 when the child ended by a signal or never started.
  int exitCode = -1;
  // The signal that ended the child, or 0.
  int signal = 0;
  std::string output;

  bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

// `arguments` holds argument 0. Standard input and error are /dev/null.
ProgramRunResult runProgram(const std::string& path, const std::vector<std::string>& arguments,
                            const ProgramRunOptions& options = {});

}  // namespace mivela
