// The pull: after the push, records modified in the store since the anchor
// (or all of them for a full pull) are fetched and applied, words first and
// then the translation pairs and learning rows that refer to them.

#include <array>

#include "SyncCycle.h"
#include "mivela/lexicon/DatabaseManager.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/CloudRecordStore.h"
#include "mivela/platform/SerialQueue.h"

namespace mivela {

// The record types of one stage that are still being fetched.
struct SyncStageFetch {
  std::mutex mutex;
  std::size_t remaining = 0;
  bool failed = false;
};

// One record type being fetched: the records not applied yet.
struct SyncTypeFetch {
  std::string recordType;
  std::vector<CloudRecord> buffer;
  bool applyFailed = false;
};

namespace {

constexpr std::array<std::array<std::string_view, 2>, 2> kStages = {{
    {"chinese_table", "english_table"},
    {"learning_table", "cn_en_mapping"},
}};

}  // namespace

void iCloudSyncManager::pullAfterPush(const std::shared_ptr<SyncCycle>& cycle, bool pushSucceeded) {
  if (cycle->ended.load()) return;
  std::vector<PushedTombstone> tombstones;
  {
    std::lock_guard lock(cycle->mutex);
    cycle->pushSucceeded = pushSucceeded;
    tombstones = cycle->storedTombstones;
  }
  logger_.info(std::string(">>> PUSH FINISHED (Success: ") + (pushSucceeded ? "true" : "false") +
               "). Starting pull phase...");
  // Only deletions the store holds are purged; a failed push purges nothing
  // and the next one offers the marked rows again.
  if (pushSucceeded) PinyinRepository::purgePushedTombstones(*cycle->database, tombstones);
  fetchChanges(cycle, 0);
}

void iCloudSyncManager::fetchChanges(const std::shared_ptr<SyncCycle>& cycle, std::size_t stage) {
  if (cycle->ended.load()) return;
  if (stage >= kStages.size()) return finishSyncCycle(cycle, true);
  auto stageFetch = std::make_shared<SyncStageFetch>();
  stageFetch->remaining = kStages[stage].size();
  for (const auto recordType : kStages[stage]) {
    auto typeFetch = std::make_shared<SyncTypeFetch>();
    typeFetch->recordType = std::string(recordType);
    fetchPage(cycle, stage, stageFetch, typeFetch, nullptr);
  }
}

void iCloudSyncManager::fetchPage(const std::shared_ptr<SyncCycle>& cycle, std::size_t stage,
                                  const std::shared_ptr<SyncStageFetch>& stageFetch,
                                  const std::shared_ptr<SyncTypeFetch>& typeFetch, const CloudQueryCursor* cursor) {
  auto self = shared_from_this();
  const auto applyBuffer = [self, cycle, typeFetch] {
    if (typeFetch->buffer.empty()) return;
    if (!self->applyChunk(*cycle->database, typeFetch->buffer, typeFetch->recordType, cycle->deviceID)) {
      typeFetch->applyFailed = true;
    }
    typeFetch->buffer.clear();
  };
  // The store calls these one after another on its queue.
  auto matched = [self, cycle, typeFetch, applyBuffer](const std::string&, const CloudRecord* record,
                                                       const std::optional<CloudError>&) {
    self->heardFromStore(cycle);
    if (cycle->ended.load() || record == nullptr) return;
    typeFetch->buffer.push_back(*record);
    if (typeFetch->buffer.size() >= kApplyChunkSize) applyBuffer();
  };
  auto pageResult = [self, cycle, stage, stageFetch, typeFetch, applyBuffer](
                        const std::optional<CloudQueryCursor>& next, const std::optional<CloudError>& error) {
    self->heardFromStore(cycle);
    if (cycle->ended.load()) return;
    applyBuffer();
    const std::string& type = typeFetch->recordType;
    if (!error && next) {
      self->logger_.info(">>> Continuing fetch for " + type + " with cursor...");
      return self->fetchPage(cycle, stage, stageFetch, typeFetch, &*next);
    }
    if (error && error->code == CloudError::unknownItem) {
      self->logger_.error(">>> PULL for " + type +
                          " returned code 11 (unknown item) — treated as success. Check that the record type exists "
                          "and modificationDate is Queryable in CloudKit Dashboard.");
    } else if (error) {
      self->logger_.error(">>> PULL failed for " + type + ". domain: " + error->domain +
                          ", code: " + std::to_string(error->code) + ", desc: " + error->description);
      return self->typeFetched(cycle, stage, stageFetch, false);
    }
    self->typeFetched(cycle, stage, stageFetch, !typeFetch->applyFailed);
  };

  if (cursor != nullptr) {
    cycle->store->query(*cursor, CloudRecordStore::kMaximumResults, std::move(matched), std::move(pageResult));
    return;
  }
  // The store dates records in this device's time, as the anchor is; a
  // record that arrived in the anchor's own second is fetched again.
  const std::int64_t since = cycle->fullPull || cycle->anchor <= 0 ? 0 : cycle->anchor - 1;
  cycle->store->query(typeFetch->recordType, CloudValue::Date(std::chrono::seconds(since)),
                      CloudRecordStore::kMaximumResults, std::move(matched), std::move(pageResult));
}

void iCloudSyncManager::typeFetched(const std::shared_ptr<SyncCycle>& cycle, std::size_t stage,
                                    const std::shared_ptr<SyncStageFetch>& stageFetch, bool succeeded) {
  bool stageDone = false;
  bool stageFailed = false;
  {
    std::lock_guard lock(stageFetch->mutex);
    if (!succeeded) stageFetch->failed = true;
    stageDone = --stageFetch->remaining == 0;
    stageFailed = stageFetch->failed;
  }
  if (!stageDone) return;
  syncQueue_->async([self = shared_from_this(), cycle, stage, stageFailed] {
    // A failed stage ends the pull: the pairs of the next stage would not
    // find the words they refer to.
    if (stageFailed) return self->finishSyncCycle(cycle, false);
    self->fetchChanges(cycle, stage + 1);
  });
}

}  // namespace mivela
