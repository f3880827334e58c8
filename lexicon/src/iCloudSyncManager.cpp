// The sync engine's life and the frame of a cycle: admission, the start,
// the watchdog and the finish. The push and the pull live in their own
// files, the record model in the Records and Apply files.

#include "mivela/lexicon/iCloudSyncManager.h"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "SyncCycle.h"
#include "mivela/lexicon/DatabaseManager.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/CloudRecordStore.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

std::string boolText(bool value) { return value ? "true" : "false"; }

// A random (version 4) UUID in its upper-case 36-character form.
std::string newUUID() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uint8_t bytes[16];
  for (int half = 0; half < 2; ++half) {
    std::uint64_t value = generator();
    for (int i = 0; i < 8; ++i, value >>= 8) bytes[half * 8 + i] = static_cast<std::uint8_t>(value);
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 15]);
  }
  return text;
}

}  // namespace

std::shared_ptr<iCloudSyncManager> iCloudSyncManager::create(iCloudSyncManagerOptions options) {
  return std::shared_ptr<iCloudSyncManager>(new iCloudSyncManager(std::move(options)));
}

iCloudSyncManager::iCloudSyncManager(iCloudSyncManagerOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : Clock::system()),
      mainQueue_(options_.mainQueue && options_.store && options_.repository && options_.defaults
                     ? options_.mainQueue
                     : throw std::invalid_argument(
                           "the sync engine needs the record store, the lexicon, the defaults and the main queue")),
      syncQueue_(std::make_unique<SerialQueue>(std::string(kQueueLabel), SerialQueueOptions{.clock = clock_})) {}

iCloudSyncManager::~iCloudSyncManager() {
  if (syncQueue_->isCurrent()) {
    // The last owner let go from the engine's own queue; join its worker
    // from another thread once that work has returned.
    std::thread([queue = std::move(syncQueue_)]() mutable { queue.reset(); }).detach();
  }
}

std::shared_ptr<DatabaseManager> iCloudSyncManager::database() const { return options_.repository->database(); }

std::shared_ptr<CloudRecordStore> iCloudSyncManager::store() const {
  return options_.store ? options_.store() : nullptr;
}

std::int64_t iCloudSyncManager::nowSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count();
}

bool iCloudSyncManager::isSyncing() const {
  std::lock_guard lock(stateLock_);
  return isSyncing_;
}

void iCloudSyncManager::waitUntilIdle() {
  syncQueue_->sync([] {});
}

std::string iCloudSyncManager::deviceID() {
  std::string id;
  bool created = false;
  // One transaction, so the two programs of a machine settle on one value.
  const bool stored = options_.defaults->update(kDeviceIDKey, [&](std::optional<PropertyValue> current) {
    if (current && current->asString() && !current->asString()->empty()) {
      id = *current->asString();
      return current;
    }
    id = newUUID();
    created = true;
    return std::optional<PropertyValue>(PropertyValue(id));
  });
  if (!stored || id.empty()) {
    // Unstored, this process's records would not be recognised as its own
    // when they come back; that only costs a comparison per record.
    logger_.error("The device identifier could not be stored.");
    if (id.empty()) id = newUUID();
  } else if (created) {
    options_.defaults->synchronize();
  }
  return id;
}

void iCloudSyncManager::sync(bool force, std::optional<bool> fullPull, Completion completion) {
  const auto refuse = [&](std::string_view line, bool isError) {
    if (isError) {
      logger_.error(line);
    } else {
      logger_.info(line);
    }
    if (completion) completion(false);
  };
  const auto& defaults = *options_.defaults;
  if (!defaults.boolForKey(kDatabaseInitializedKey)) {
    return refuse(">>> Database not initialized yet, skipping sync.", true);
  }
  if (!defaults.boolForKey(kCloudSyncEnabledKey)) {
    return refuse(">>> isCloudSyncEnabled is OFF on this device, skipping sync.", true);
  }
  const std::int64_t anchor = defaults.integerForKey(lastSyncKey);
  const std::int64_t now = nowSeconds();
  if (!force) {
    // A clock set back before the anchor gives a negative time: throttled too.
    const std::int64_t elapsed = now - anchor;
    if (elapsed < syncThreshold) {
      return refuse(">>> Throttled: " + std::to_string(elapsed) + "s since last sync (< " +
                        std::to_string(syncThreshold) + "s), skipping.",
                    false);
    }
  }
  auto cycle = std::make_shared<SyncCycle>();
  {
    std::lock_guard lock(stateLock_);
    if (!isSyncing_) {
      isSyncing_ = true;
      cycle->number = ++cycleCount_;
    }
  }
  if (cycle->number == 0) return refuse(">>> Sync already in progress, skipping.", false);

  cycle->anchor = anchor;
  cycle->force = force;
  cycle->fullPull = fullPull.value_or(force);
  cycle->completion = std::move(completion);
  syncQueue_->async([self = shared_from_this(), cycle] { self->runSyncCycle(cycle); });
}

void iCloudSyncManager::runSyncCycle(const std::shared_ptr<SyncCycle>& cycle) {
  // The anchor this cycle will store is taken before the push reads the
  // local changes: whatever changes from here on, here or elsewhere, is
  // newer than it and goes into the next cycle.
  cycle->startedAt = nowSeconds();
  cycle->deviceID = deviceID();
  cycle->store = store();
  cycle->database = database();
  heardFromStore(cycle);
  armWatchdog(cycle, options_.watchdogTimeout);
  if (!cycle->store) return beginCycle(cycle);
  // A folder removed since the last cycle is made again, so that the rows
  // pushed now have a place and another device can choose it.
  const bool madeAgain = cycle->store->makeFolderIfMissing();
  if (cycle->anchor > 0) {
    // The anchor and the versions this device noted belong to the folder
    // they were reached with; another folder holds none of it yet.
    const auto anchorFolder = options_.defaults->stringForKey(kAnchorFolderKey);
    const auto& folder = cycle->store->folder();
    if (anchorFolder && anchorFolder->empty()) {
      return startAsFirstCycle(cycle, ">>> Record folder " + folder.string() +
                                          " still lacks this device's rows: pushing every row and pulling everything.");
    }
    if (anchorFolder && std::filesystem::path(*anchorFolder) != folder) {
      return startAsFirstCycle(cycle, ">>> Record folder changed to " + folder.string() +
                                          ": pushing every row and pulling everything.");
    }
    if (madeAgain) {
      return startAsFirstCycle(cycle, ">>> Record folder " + folder.string() +
                                          " was missing and is made again: pushing every row and pulling everything.");
    }
    // A folder emptied, or put back from elsewhere, since the anchor.
    if (!checkedFolders_.contains(folder)) return checkFolderHoldsRows(cycle);
  }
  beginCycle(cycle);
}

void iCloudSyncManager::startAsFirstCycle(const std::shared_ptr<SyncCycle>& cycle, std::string_view why) {
  logger_.info(why);
  cycle->newFolder = true;
  cycle->anchor = 0;
  cycle->fullPull = true;
  checkedFolders_.insert(cycle->store->folder());
  // Until a cycle has filled the folder, the anchor is not the folder's:
  // a cycle cut short, or one of the other program, starts as a first one too.
  const auto anchorFolder = options_.defaults->stringForKey(kAnchorFolderKey);
  if (!anchorFolder || std::filesystem::path(*anchorFolder) == cycle->store->folder()) {
    options_.defaults->set(kAnchorFolderKey, PropertyValue(std::string()));
    options_.defaults->synchronize();
  }
  beginCycle(cycle);
}

void iCloudSyncManager::beginCycle(const std::shared_ptr<SyncCycle>& cycle) {
  logger_.info(">>> SYNC START. Anchor: " + std::to_string(cycle->anchor) + ", Force: " + boolText(cycle->force) +
               ", FullPull: " + boolText(cycle->fullPull) + ", Device: " + cycle->deviceID);
  if (!cycle->store) return finishSyncCycle(cycle, false, "No record store is available.");
  pushChanges(cycle);
}

void iCloudSyncManager::heardFromStore(const std::shared_ptr<SyncCycle>& cycle) {
  cycle->lastHeardTicks.store(clock_->uptime().time_since_epoch().count(), std::memory_order_release);
}

void iCloudSyncManager::armWatchdog(const std::shared_ptr<SyncCycle>& cycle, Clock::Duration after) {
  syncQueue_->asyncAfter(after, [self = shared_from_this(), cycle] {
    if (cycle->ended.load(std::memory_order_acquire)) return;
    const Clock::Duration silent = self->clock_->uptime().time_since_epoch() -
                                   Clock::Duration(cycle->lastHeardTicks.load(std::memory_order_acquire));
    if (silent >= self->options_.watchdogTimeout) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silent).count();
      return self->finishSyncCycle(
          cycle, false,
          ">>> Sync cycle abandoned: no answer from the record store for " + std::to_string(seconds) + "s.");
    }
    self->armWatchdog(cycle, self->options_.watchdogTimeout - silent);
  });
}

void iCloudSyncManager::finishSyncCycle(const std::shared_ptr<SyncCycle>& cycle, bool pulled, std::string_view reason) {
  if (cycle->ended.exchange(true)) return;
  {
    std::lock_guard lock(stateLock_);
    if (cycle->number == cycleCount_) isSyncing_ = false;
  }
  if (!reason.empty()) logger_.error(reason);
  bool pushed = false;
  {
    std::lock_guard lock(cycle->mutex);
    pushed = cycle->pushSucceeded;
  }
  if (pushed && pulled) {
    options_.defaults->set(lastSyncKey, PropertyValue(cycle->startedAt));
    // A folder noted as lacking this device's rows stays so until a cycle
    // that pushed every row succeeds.
    const auto anchorFolder = options_.defaults->stringForKey(kAnchorFolderKey);
    if (cycle->newFolder || !anchorFolder || !anchorFolder->empty()) {
      options_.defaults->set(kAnchorFolderKey, PropertyValue(cycle->store->folder().string()));
    }
    options_.defaults->synchronize();
    // Versions older than the anchor can no longer be mistaken for local
    // changes: the next push reads only rows stamped from the anchor on.
    cycle->database->execute("DELETE FROM " + std::string(kVersionTable) + " WHERE updated_at < ?",
                             {cycle->startedAt - 1});
    logger_.info(">>> SYNC CYCLE COMPLETED. New anchor: " + std::to_string(cycle->startedAt));
  } else {
    logger_.error(">>> PULL PHASE FAILED.");
  }
  if (cycle->completion) {
    mainQueue_->post([completion = std::move(cycle->completion), pulled] { completion(pulled); });
  }
}

}  // namespace mivela
