/*
 * Works out the folders for data, configuration, runtime files and a named group, following the
 * XDG variables with fallbacks under the home or temporary folder. The plain path getters only
 * compute a path, while groupContainer() and the fallback in runtimeDirectory() also create the
 * folder and return nothing when it cannot be used. Results are read from the environment on each
 * call, not cached.
 */
#include "mivela/platform/StandardPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace mivela {
namespace fs = std::filesystem;
namespace {

// A variable set to an empty string counts as unset.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

fs::path homeFolder() {
  if (auto home = environment("HOME")) return *home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return fs::temp_directory_path();
}

fs::path dataHome() {
  // The XDG rules ignore a relative value.
  if (auto value = environment("XDG_DATA_HOME"); value && fs::path(*value).is_absolute()) return *value;
  return homeFolder() / ".local" / "share";
}

// Succeeds for a folder that already exists. Permissions are left to the caller.
bool makePrivateFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder, error)) return false;
  return true;
}

}  // namespace

// Keeps a name to a single path component: "a/b", ".." and the empty name fail, while
// "org.example_1" passes.
bool StandardPaths::isPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::optional<fs::path> StandardPaths::groupContainer(std::string_view groupIdentifier) {
  if (environment("MIVELA_GROUP_CONTAINER_UNAVAILABLE") == "1") return std::nullopt;
  // Checked even when the override below replaces the path and the name goes unused.
  if (!isPlainName(groupIdentifier)) return std::nullopt;
  fs::path container;
  if (auto overridden = environment("MIVELA_GROUP_CONTAINER")) {
    container = *overridden;
  } else {
    container = dataHome() / "mivela" / std::string(groupIdentifier);
  }
  // Must be asked before the folder is created: only a new folder gets mode 0700, and an existing
  // one keeps the mode it has.
  const bool existed = fs::is_directory(container);
  if (!makePrivateFolder(container)) return std::nullopt;
  if (!existed) ::chmod(container.c_str(), 0700);
  return container;
}

fs::path StandardPaths::applicationSupport() { return dataHome(); }

fs::path StandardPaths::configHome() {
  if (auto value = environment("XDG_CONFIG_HOME"); value && fs::path(*value).is_absolute()) return *value;
  return homeFolder() / ".config";
}

std::optional<fs::path> StandardPaths::runtimeDirectory() {
  if (auto value = environment("XDG_RUNTIME_DIR"); value && fs::path(*value).is_absolute()) return fs::path(*value);
  const fs::path folder = fs::temp_directory_path() / ("mivela-runtime-" + std::to_string(getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // A folder under /tmp may have been planted by someone else: use it only
  // when it is ours, a real folder, and closed to others.
  struct stat info {};
  // lstat does not follow a symbolic link, so a link planted here fails the directory test instead
  // of passing as its target.
  if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
  // The mask 077 covers group and others: mode 0700 passes, 0750 leaves 050 and is refused.
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) return std::nullopt;
  return folder;
}

}  // namespace mivela
