#pragma once
// The state of one sync cycle and of one row on its way to the record store.
// A cycle lives in the callbacks of its steps; its fields are handed from
// the engine's queue to the store's queue and back, never used by both at
// once, except the flags that say whether it has ended and when the store
// last answered. Internal to the sync engine.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/CloudRecord.h"

namespace mivela {

// One row packaged for the push.
struct SyncPushPlan {
  std::string table = {};
  std::int64_t id = 0;
  std::int64_t readStamp = 0;  // updated_at as read from the row
  std::int64_t pushStamp = 0;  // updated_at the record carries
  bool isTombstone = false;
  // The store already holds this very version: nothing to send.
  bool alreadyStored = false;
  CloudRecord record{std::string(), std::string()};
};

struct SyncCycle {
  std::uint64_t number = 0;
  std::int64_t anchor = 0;     // as read at admission
  std::int64_t startedAt = 0;  // the anchor stored when the cycle succeeds
  bool force = false;
  bool fullPull = false;
  // The store's folder is not the anchor's: what this device knows the
  // store holds is about another folder.
  bool newFolder = false;
  iCloudSyncManager::Completion completion = nullptr;
  std::shared_ptr<CloudRecordStore> store = nullptr;
  std::shared_ptr<DatabaseManager> database = nullptr;
  std::string deviceID = {};

  std::atomic<bool> ended{false};
  std::atomic<std::int64_t> lastHeardTicks{0};  // the clock's uptime, in its ticks

  // Guarded by mutex.
  std::mutex mutex;
  std::vector<std::vector<SyncPushPlan>> batches;
  bool allBatchesSaved = true;
  bool pushSucceeded = false;
  // Deletions the store holds, purged locally once the push has succeeded.
  std::vector<PushedTombstone> storedTombstones;
};

}  // namespace mivela
