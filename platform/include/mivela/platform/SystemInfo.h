#pragma once
// The running operating system as the host's checks see it: the
// distribution's name and version, read once from os-release
// ("/etc/os-release", else "/usr/lib/os-release", or a file the caller
// names). Immutable after construction; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

class SystemInfo {
 public:
  struct Version {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    auto operator<=>(const Version&) const = default;
  };

  // Reads `osReleaseFile`; a missing or unreadable file gives an unnamed
  // system without a version.
  explicit SystemInfo(const std::filesystem::path& osReleaseFile);
  // The system this process runs on.
  static SystemInfo current();

  // "PRETTY_NAME", else "NAME", else "ID", else "Linux".
  const std::string& name() const { return name_; }
  // "VERSION_ID" as numbers ("12" reads 12.0.0, "22.04" 22.4.0); nothing
  // without one, or when its first piece is no number ("rolling").
  const std::optional<Version>& version() const { return version_; }
  // Whether the system is at least `required`; a system without a version
  // meets every requirement.
  bool isOperatingSystemAtLeast(const Version& required) const;

  // A dotted version text as numbers: split at every ".", empty pieces
  // dropped ("1..2" reads 1, 2); a piece that is wholly an optionally signed
  // 64-bit decimal integer is that number, any other piece 0 ("1a", "beta").
  static std::vector<std::int64_t> versionNumbers(std::string_view dotted);
  // The first three numbers of `dotted`, a missing one counting as 0.
  static Version versionFromText(std::string_view dotted);

 private:
  SystemInfo() = default;

  std::string name_ = "Linux";
  std::optional<Version> version_;
};

}  // namespace mivela
