#pragma once
// Resolves the folder under which both programs keep their shared files (the
// App Group container, else a private fallback folder), prepares its "Cache"
// and "Database" folders, and hands out the path of a named SQLite database
// there, putting the seed copy from the bundle in place when needed. Any
// thread may call it; one process-wide instance serves the programs.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mivela/platform/Clock.h"

namespace mivela {

struct AppGroupsManagerOptions {
  // The App Group container; nothing when it is unavailable.
  std::optional<std::filesystem::path> containerPath = std::nullopt;
  // The user's Application Support folder; the fallback folder goes below it.
  std::filesystem::path applicationSupportPath = {};
  // Finds a resource that ships with the programs by file name; null means
  // embeddedResourcePath over the main bundle.
  std::function<std::optional<std::string>(std::string_view)> resourceLookup = nullptr;
  // Stamps the names of unwritable databases moved aside; null: system clock.
  std::shared_ptr<Clock> clock = nullptr;
};

struct DatabasePathResult {
  std::optional<std::string> path;
  // True only when this call put a fresh copy of the seed database in place.
  bool copied = false;
};

class AppGroupsManager {
 public:
  static constexpr std::string_view kAppGroupIdentifier = "group.com.mivela.keyboard";
  static constexpr std::string_view kFallbackFolderName = "MivelaIM";

  // Prepares "Cache" and "Database" below the storage base
  // (ensureStorageDirectories).
  explicit AppGroupsManager(AppGroupsManagerOptions options);

  // The instance over the platform's container and Application Support.
  static AppGroupsManager& shared();

  // The platform's container of "group.com.mivela.keyboard", or nothing.
  // Logs nothing.
  static std::optional<std::filesystem::path> containerURL();

  // The container, else "<Application Support>/MivelaIM" (created when
  // missing). Logs which folder is used on every read.
  std::optional<std::filesystem::path> storageBaseURL() const;

  // Creates "Cache" and "Database" below the storage base when missing, and
  // removes the seed copies in "Database" that a process ended before
  // finishing ("<name>.seeding-<pid>" of a pid no longer alive).
  void ensureStorageDirectories() const;

  // The absolute path of "<storage base>/Database/<name>", ready to write.
  // When the file is missing or unwritable, or `forceCopy` asks for it, the
  // seed "<bundleResource or name without ".db">.db" takes its place: a
  // writable file is deleted with its "-wal" and "-shm" files, an unwritable
  // one is moved aside with them under "<name>.unwritable-<UTC time>" in the
  // same folder. No path when the seed is missing (nothing is touched then)
  // or the copy fails.
  DatabasePathResult databasePath(std::string_view name, std::optional<std::string> bundleResource = std::nullopt,
                                  bool forceCopy = false);

 private:
  bool copyBundledDatabase(const std::filesystem::path& target, const std::filesystem::path& sourcePath);
  // Where the unwritable file went (empty when nothing stood there); nothing
  // when it could not be moved.
  std::optional<std::filesystem::path> moveAside(const std::filesystem::path& target);

  const AppGroupsManagerOptions options_;
  const std::shared_ptr<Clock> clock_;

  // Guarded by databaseMutex_: the cache and every file change made for a
  // database path, so two threads never seed one file at once.
  std::mutex databaseMutex_;
  std::unordered_map<std::string, std::string> databasePathCache_;
};

}  // namespace mivela
