#pragma once
// Checks a GGUF model file by loading it, and generating one token, in a
// short-lived child process (the probe program, which uses the same runner),
// within a time and memory bound: a file that crashes or hangs llama.cpp
// ends only that child. Each verdict is recorded beside the file and holds
// while the file's size and modification time stay the same. Blocking; any
// thread but the main one. Immutable after construction.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mivela {

struct ModelProbeOptions {
  // The probe program; empty: "MivelaModelProbe" beside the running program.
  std::filesystem::path program = {};
  std::chrono::milliseconds timeLimit{std::chrono::seconds(120)};
  // The child's address space: the file's size plus this.
  std::uint64_t memoryHeadroomBytes = 3ull << 30;
};

class ModelProbe {
 public:
  struct Verdict {
    bool ok = false;
    // Why the file was refused (user-facing); empty when ok.
    std::string reason;
    bool operator==(const Verdict&) const = default;
  };

  explicit ModelProbe(ModelProbeOptions options = {});

  // Runs the child now and records its verdict.
  Verdict probe(const std::filesystem::path& file) const;
  // The recorded verdict while the file is unchanged since, else nothing.
  std::optional<Verdict> recorded(const std::filesystem::path& file) const;
  // The recorded verdict, or a fresh probe when the file changed.
  Verdict check(const std::filesystem::path& file) const;
  // Forgets the file's verdict (the file was deleted).
  static void forget(const std::filesystem::path& file);
  // Keeps the verdict with a file renamed from `from` to `to`.
  static void moveRecord(const std::filesystem::path& from, const std::filesystem::path& to);

 private:
  ModelProbeOptions options_;
};

}  // namespace mivela
