#include "mivela/core/AppGroupsManager.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "mivela/core/EmbeddedResources.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/StandardPaths.h"
#include "mivela/platform/DatabaseFiles.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

const Logger& storageLog() {
  static const Logger log("Storage");
  return log;
}

// Writable for this process and not marked read-only. The mode test makes a
// file without any write bit count as read-only also for root, whom access()
// would let write it anyway.
bool isWritableFile(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

using database_files::existsAtAll;
using database_files::withSuffix;

std::string utcStamp(Clock::WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &parts);
  return buffer;
}

// The seed copies of the two programs: the input method's
// "<name>.seeding-<pid>" and the settings application's
// ".<name>.seed-<pid>".
constexpr std::string_view kStagingMarkers[] = {".seeding-", ".seed-"};

// A pid that is alive counts as alive, though it may be another process's
// now: a copy left that way waits for a later start.
bool processIsAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The process that writes the seed copy named `name`; nothing for any other
// file.
std::optional<pid_t> stagingProcess(const std::string& name) {
  const auto dash = name.rfind('-');
  if (dash == std::string::npos) return std::nullopt;
  const std::string_view head = std::string_view(name).substr(0, dash + 1);
  if (std::none_of(std::begin(kStagingMarkers), std::end(kStagingMarkers),
                   [&](std::string_view marker) { return head.ends_with(marker); })) {
    return std::nullopt;
  }
  const std::string digits = name.substr(dash + 1);
  // Digits only, and few enough to be a pid.
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const auto pid = static_cast<pid_t>(std::stol(digits));
  if (pid <= 0) return std::nullopt;
  return pid;
}

// Removes the seed copies in `folder` whose process has ended before
// finishing them: each takes the room of a lexicon and would count against
// the free space the next copy needs. A copy whose process runs is that
// process's to finish.
void removeStagingLeftovers(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto pid = stagingProcess(it->path().filename().string());
    if (!pid || processIsAlive(*pid)) continue;
    std::error_code removeError;
    if (fs::remove(it->path(), removeError)) {
      storageLog().info("MivelaKeyboard: 🧹 [Storage] Removed a copy its process left unfinished: " +
                        it->path().string());
    }
  }
}

}  // namespace

AppGroupsManager::AppGroupsManager(AppGroupsManagerOptions options)
    : options_(std::move(options)), clock_(options_.clock ? options_.clock : Clock::system()) {
  ensureStorageDirectories();
}

AppGroupsManager& AppGroupsManager::shared() {
  static AppGroupsManager manager(AppGroupsManagerOptions{
      .containerPath = containerURL(),
      .applicationSupportPath = StandardPaths::applicationSupport(),
  });
  return manager;
}

std::optional<fs::path> AppGroupsManager::containerURL() {
  return StandardPaths::groupContainer(kAppGroupIdentifier);
}

std::optional<fs::path> AppGroupsManager::storageBaseURL() const {
  if (options_.containerPath) {
    storageLog().info("MivelaKeyboard: 📂 [Storage] Using AppGroup Container: " + options_.containerPath->string());
    return options_.containerPath;
  }
  const fs::path folder = options_.applicationSupportPath / kFallbackFolderName;
  std::error_code error;
  if (!existsAtAll(folder)) {
    fs::create_directories(folder, error);
    if (error) {
      storageLog().error("MivelaKeyboard: ❌ [Storage] Failed to create Application Support: " + error.message());
    } else {
      storageLog().info("MivelaKeyboard: ✅ [Storage] Created Application Support directory");
    }
  }
  storageLog().info("MivelaKeyboard: 📂 [Storage] Using Local Path: " + folder.string());
  return folder;
}

void AppGroupsManager::ensureStorageDirectories() const {
  const auto base = storageBaseURL();
  if (!base) {
    storageLog().fault("MivelaKeyboard: ❌ [Storage] CRITICAL: No storage container available!");
    return;
  }
  for (const char* name : {"Cache", "Database"}) {
    const fs::path folder = *base / name;
    if (!existsAtAll(folder)) {
      std::error_code ignored;
      fs::create_directories(folder, ignored);
    }
    storageLog().info("MivelaKeyboard: 📁 [Storage] Directory ready: " + folder.string());
  }
  removeStagingLeftovers(*base / "Database");
}

DatabasePathResult AppGroupsManager::databasePath(std::string_view name, std::optional<std::string> bundleResource,
                                                  bool forceCopy) {
  const std::string key(name);
  std::lock_guard lock(databaseMutex_);
  if (!forceCopy) {
    if (const auto cached = databasePathCache_.find(key);
        cached != databasePathCache_.end() && isWritableFile(cached->second)) {
      return {cached->second, false};
    }
  }

  const auto base = storageBaseURL();
  if (!base) {
    logLine("❌ [AppGroupsManager] 无法获取数据库 URL");
    return {};
  }
  const fs::path target = *base / "Database" / fs::path(name);

  if (!forceCopy) {
    if (existsAtAll(target) && isWritableFile(target)) {
      databasePathCache_[key] = target.string();
      return {target.string(), false};
    }
    if (existsAtAll(target)) logLine("⚠️ [AppGroupsManager] 数据库文件不可写，尝试重新处理");
  }

  std::string resourceName = bundleResource.value_or("");
  if (!bundleResource) {
    resourceName = key;
    for (std::size_t at; (at = resourceName.find(".db")) != std::string::npos;) resourceName.erase(at, 3);
  }
  resourceName += ".db";
  const auto source =
      options_.resourceLookup ? options_.resourceLookup(resourceName) : embeddedResourcePath(resourceName);
  if (!source) {
    logLine("❌ [AppGroupsManager] 找不到 Bundle 资源: " + resourceName);
    return {};
  }

  std::error_code error;
  if (!fs::is_directory(target.parent_path(), error)) {
    fs::create_directories(target.parent_path(), error);
    if (error) logLine("❌ [AppGroupsManager] 创建数据库目录失败: " + error.message());
  }

  if (!copyBundledDatabase(target, *source)) {
    logLine("❌ [AppGroupsManager] 数据库复制完全失败且无可写备用路径");
    return {};
  }
  logLine("✅ [AppGroupsManager] 数据库复制成功: " + target.string());
  databasePathCache_[key] = target.string();
  return {target.string(), true};
}

std::optional<fs::path> AppGroupsManager::moveAside(const fs::path& target) {
  const auto result = database_files::moveAside(target, ".unwritable-" + utcStamp(clock_->now()));
  if (!result.error.empty()) {
    logLine("❌ [AppGroupsManager] 无法移走不可写的数据库: " + result.error);
    return std::nullopt;
  }
  if (result.aside) logLine("⚠️ [AppGroupsManager] 不可写的数据库已移至: " + result.aside->string());
  // Nothing stood there: nothing to put back.
  return result.aside.value_or(fs::path());
}

bool AppGroupsManager::copyBundledDatabase(const fs::path& target, const fs::path& sourcePath) {
  // Copy next to the target first, so the old file is only given up once a
  // complete seed is ready and a crash never leaves half a database behind.
  const fs::path staging = withSuffix(target, ".seeding-" + std::to_string(::getpid()));
  std::error_code error;
  fs::remove(staging, error);
  // A copy that cannot fit is not started: it would only fill the disk.
  const auto needed = fs::file_size(sourcePath, error);
  const auto space = fs::space(target.parent_path(), error);
  if (!error && space.available < needed + needed / 10) {
    logLine("❌ [AppGroupsManager] 磁盘空间不足，无法复制数据库: " + std::to_string(needed) + " bytes needed, " +
            std::to_string(space.available) + " free");
    return false;
  }
  error.clear();
  fs::copy_file(sourcePath, staging, error);
  if (error) {
    logLine("❌ [AppGroupsManager] 复制数据库失败: " + error.message());
    fs::remove(staging, error);
    return false;
  }
  // The seed may sit read-only in an installed bundle; the copy is ours to write.
  fs::permissions(staging, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, error);

  std::optional<fs::path> aside;
  if (existsAtAll(target) && !isWritableFile(target)) {
    aside = moveAside(target);
    if (!aside) {
      fs::remove(staging, error);
      return false;
    }
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ignored;
    fs::remove(withSuffix(target, suffix), ignored);
  }
  fs::rename(staging, target, error);
  if (error) {
    logLine("❌ [AppGroupsManager] 复制数据库失败: " + error.message());
    fs::remove(staging, error);
    // The file that was moved aside goes back: it is the only copy there is.
    if (aside && !aside->empty()) {
      for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ignored;
        if (existsAtAll(withSuffix(*aside, suffix))) fs::rename(withSuffix(*aside, suffix), withSuffix(target, suffix), ignored);
      }
    }
    return false;
  }
  return isWritableFile(target);
}

}  // namespace mivela
