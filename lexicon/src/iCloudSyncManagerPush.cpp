// The push: rows changed since the anchor go to the store in batches of
// 100, and a single deleted word can go at once.
//
// Every pushed record carries a stamp later than the version of it that
// this device last knew the store to hold. A device whose clock runs behind
// would otherwise stamp its change to a row it has just pulled earlier than
// that row, and every other device would keep the older content. The same
// bookkeeping tells apart a row that merely holds what was pulled (not sent
// back) from one changed here since.

#include <algorithm>
#include <array>

#include "SyncCycle.h"
#include "mivela/lexicon/DatabaseManager.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/CloudRecordStore.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

constexpr std::array<std::string_view, 4> kPushOrder = {"chinese_table", "english_table", "learning_table",
                                                        "cn_en_mapping"};

bool isUserTable(std::string_view table) {
  return std::find(kPushOrder.begin(), kPushOrder.end(), table) != kPushOrder.end();
}

bool isWordTable(std::string_view table) { return table == "chinese_table" || table == "english_table"; }

std::string errorText(const CloudError& error) {
  return "domain: " + error.domain + ", code: " + std::to_string(error.code) + ", desc: " + error.description;
}

// The store kept a copy as new as ours. When that copy is this very push
// (an earlier attempt whose answer was lost), the record is saved.
bool isOwnStoredVersion(const CloudError& error, const SyncPushPlan& plan, const std::string& deviceID) {
  if (error.code != CloudError::serverRecordChanged || !error.serverRecord) return false;
  const auto* client = error.serverRecord->field("client_id");
  const auto* stamp = error.serverRecord->field("updated_at");
  return client && client->string() && *client->string() == deviceID && stamp && stamp->integer() == plan.pushStamp;
}

const CloudSaveOptions& saveOptions() {
  // The store never trades a newer version for an older one, whichever
  // device saves last.
  static const CloudSaveOptions options{.keepNewerBy = "updated_at"};
  return options;
}

// Results of one save operation, filled on the store's queue.
struct BatchResult {
  std::mutex mutex;
  std::map<std::string, SyncPushPlan> plans;
  std::vector<SyncPushPlan> saved;
  bool allSaved = true;
};

}  // namespace

std::string iCloudSyncManager::changedRowsQuery(std::string_view table, std::string_view condition) {
  if (isWordTable(table)) return "SELECT * FROM " + std::string(table) + " WHERE " + std::string(condition);
  return "SELECT t.*, c.word AS sync_cn_word, c.pinyin AS sync_cn_pinyin, e.word AS sync_en_word, "
         "e.type AS sync_en_type, e.type_num AS sync_en_type_num FROM " +
         std::string(table) +
         " AS t INNER JOIN chinese_table AS c ON t.cn_id = c.id INNER JOIN english_table AS e ON t.en_id = e.id "
         "WHERE t." +
         std::string(condition);
}

bool iCloudSyncManager::ensureVersionTable(DatabaseManager& db) {
  return db.execute("CREATE TABLE IF NOT EXISTS " + std::string(kVersionTable) +
                    " (record_name TEXT PRIMARY KEY, updated_at INTEGER NOT NULL) WITHOUT ROWID");
}

std::optional<SyncPushPlan> iCloudSyncManager::planPush(std::string_view table, const DatabaseRow& row,
                                                        const std::map<std::string, std::int64_t>& versions,
                                                        const std::string& deviceID) {
  auto record = makeRecord(table, row, deviceID);
  if (!record) return std::nullopt;
  SyncPushPlan plan;
  plan.table = std::string(table);
  plan.id = row.integer("id").value_or(0);
  plan.readStamp = row.integer("updated_at").value_or(0);
  plan.pushStamp = plan.readStamp;
  plan.isTombstone = row.integer("is_deleted") == 1;
  if (const auto known = versions.find(record->recordName()); known != versions.end()) {
    if (known->second == plan.readStamp) {
      plan.alreadyStored = true;
    } else if (plan.readStamp < known->second) {
      // Changed here after that version arrived, by a clock behind the
      // one that stamped it.
      plan.pushStamp = known->second + 1;
      record->set("updated_at", plan.pushStamp);
    }
  }
  plan.record = std::move(*record);
  return plan;
}

bool iCloudSyncManager::recordPushed(DatabaseManager& db, const std::vector<SyncPushPlan>& saved) {
  return db.transaction([&] {
    bool ok = true;
    for (const auto& plan : saved) {
      // The row takes the stamp it went out with, unless it changed since.
      if (plan.pushStamp != plan.readStamp) {
        ok = db.execute("UPDATE " + plan.table + " SET updated_at = ? WHERE id = ? AND updated_at = ?",
                        {plan.pushStamp, plan.id, plan.readStamp}) &&
             ok;
      }
      ok = db.execute(
               "INSERT OR REPLACE INTO " + std::string(kVersionTable) + " (record_name, updated_at) VALUES (?, ?)",
               {plan.record.recordName(), plan.pushStamp}) &&
           ok;
    }
    return ok;
  });
}

void iCloudSyncManager::checkFolderHoldsRows(const std::shared_ptr<SyncCycle>& cycle) {
  // The records this device's rows stand for, whoever saved them last.
  std::vector<CloudRecordStore::RecordKey> records;
  for (const auto table : kPushOrder) {
    const auto rows = cycle->database->tryQuery(changedRowsQuery(table, "updated_at > 0"));
    if (!rows) {
      // Unknown: the push reads the same rows and reports the failure.
      return beginCycle(cycle);
    }
    for (const auto& row : *rows) {
      if (auto record = makeRecord(table, row, cycle->deviceID)) {
        records.emplace_back(std::string(table), record->recordName());
      }
    }
  }
  const auto folder = cycle->store->folder();
  if (records.empty()) {
    checkedFolders_.insert(folder);
    return beginCycle(cycle);
  }
  auto self = shared_from_this();
  cycle->store->holdsAny(std::move(records), [self, cycle, folder](bool holds, const std::optional<CloudError>& error) {
    self->heardFromStore(cycle);
    self->syncQueue_->async([self, cycle, folder, holds, error] {
      if (cycle->ended.load()) return;
      // A store that could not look is asked again by the next cycle.
      if (error || holds) {
        if (!error) self->checkedFolders_.insert(folder);
        return self->beginCycle(cycle);
      }
      self->startAsFirstCycle(cycle, ">>> Record folder " + folder.string() +
                                         " holds none of this device's rows: pushing every row and pulling everything.");
    });
  });
}

void iCloudSyncManager::pushChanges(const std::shared_ptr<SyncCycle>& cycle) {
  auto& db = *cycle->database;
  const auto failRead = [&](std::string_view what) {
    logger_.error(">>> PUSH could not read " + std::string(what) + ".");
    pullAfterPush(cycle, false);
  };
  if (!ensureVersionTable(db)) return failRead(kVersionTable);
  const auto versionRows = db.tryQuery("SELECT record_name, updated_at FROM " + std::string(kVersionTable));
  if (!versionRows) return failRead(kVersionTable);
  std::map<std::string, std::int64_t> versions;
  // Into a new folder every row goes, whatever the old one holds.
  if (!cycle->newFolder) {
    for (const auto& row : *versionRows) {
      if (auto name = row.text("record_name")) versions[*name] = row.integer("updated_at").value_or(0);
    }
  }

  // Rows stamped in the anchor's own second may have changed after that
  // cycle read them; read them again (the store already holding one is
  // noticed below).
  const std::int64_t floor = cycle->anchor > 0 ? cycle->anchor - 1 : 0;
  std::map<std::string, SyncPushPlan> plans;
  for (const auto table : kPushOrder) {
    const auto rows = db.tryQuery(changedRowsQuery(table, "updated_at > ?"), {floor});
    if (!rows) return failRead(table);
    for (const auto& row : *rows) {
      auto plan = planPush(table, row, versions, cycle->deviceID);
      if (!plan) continue;
      const std::string name = plan->record.recordName();
      plans.insert_or_assign(name, std::move(*plan));
    }
  }

  std::vector<SyncPushPlan> toSend;
  {
    std::lock_guard lock(cycle->mutex);
    for (auto& [name, plan] : plans) {
      if (!plan.alreadyStored) {
        toSend.push_back(std::move(plan));
      } else if (plan.isTombstone) {
        cycle->storedTombstones.push_back({plan.table, plan.id, plan.readStamp});
      }
    }
  }
  if (toSend.empty()) {
    logger_.info("No local data needs pushing.");
    return pullAfterPush(cycle, true);
  }
  logger_.info("Pushing " + std::to_string(toSend.size()) + " records in batches...");
  {
    std::lock_guard lock(cycle->mutex);
    for (std::size_t start = 0; start < toSend.size(); start += kBatchSize) {
      const auto end = std::min(toSend.size(), start + kBatchSize);
      cycle->batches.emplace_back(std::make_move_iterator(toSend.begin() + static_cast<std::ptrdiff_t>(start)),
                                  std::make_move_iterator(toSend.begin() + static_cast<std::ptrdiff_t>(end)));
    }
  }
  sendBatch(cycle, 0);
}

void iCloudSyncManager::sendBatch(const std::shared_ptr<SyncCycle>& cycle, std::size_t index) {
  auto result = std::make_shared<BatchResult>();
  std::vector<CloudRecord> records;
  std::size_t count = 0;
  {
    std::lock_guard lock(cycle->mutex);
    count = cycle->batches.size();
    for (const auto& plan : cycle->batches[index]) {
      records.push_back(plan.record);
      result->plans.emplace(plan.record.recordName(), plan);
    }
  }
  const std::string position = std::to_string(index + 1) + "/" + std::to_string(count);
  auto self = shared_from_this();
  cycle->store->save(
      std::move(records), saveOptions(),
      [self, cycle, result](const std::string& name, const std::optional<CloudError>& error) {
        self->heardFromStore(cycle);
        std::lock_guard lock(result->mutex);
        const auto plan = result->plans.find(name);
        if (plan == result->plans.end()) return;
        if (!error || isOwnStoredVersion(*error, plan->second, cycle->deviceID)) {
          result->saved.push_back(plan->second);
        } else if (error->code == CloudError::serverRecordChanged) {
          // A newer version is stored; the pull brings it here.
          self->logger_.info(">>> PUSH record superseded by a newer stored version: " + name);
        } else {
          result->allSaved = false;
          self->logger_.error(">>> PUSH record FAILED. " + errorText(*error));
        }
      },
      [self, cycle, result, index, count, position](const std::optional<CloudError>& error) {
        self->heardFromStore(cycle);
        self->syncQueue_->async([self, cycle, result, index, count, position, error] {
          if (cycle->ended.load()) return;
          std::vector<SyncPushPlan> saved;
          bool allSaved = true;
          {
            std::lock_guard lock(result->mutex);
            saved = result->saved;
            allSaved = result->allSaved;
          }
          if (!saved.empty() && !self->recordPushed(*cycle->database, saved)) {
            self->logger_.error(">>> PUSH could not note the versions of batch " + position + ".");
          }
          {
            std::lock_guard lock(cycle->mutex);
            for (const auto& plan : saved) {
              if (plan.isTombstone) cycle->storedTombstones.push_back({plan.table, plan.id, plan.pushStamp});
            }
          }
          if (error) {
            self->logger_.error(">>> PUSH Batch " + position + " FAILED. " + errorText(*error));
            return self->pullAfterPush(cycle, false);
          }
          self->logger_.info(">>> Batch " + position + " pushed (all saved: " + (allSaved ? "true" : "false") + ").");
          self->syncQueue_->asyncAfter(self->options_.batchPause, [self, cycle, index, count, allSaved] {
            if (cycle->ended.load()) return;
            bool overall = false;
            {
              std::lock_guard lock(cycle->mutex);
              cycle->allBatchesSaved = cycle->allBatchesSaved && allSaved;
              overall = cycle->allBatchesSaved;
            }
            if (index + 1 == count) return self->pullAfterPush(cycle, overall);
            self->sendBatch(cycle, index + 1);
          });
        });
      });
}

void iCloudSyncManager::pushRecordNow(const std::string& tableName, std::int64_t rowId, Completion completion) {
  const auto finish = [](const Completion& completion, bool pushed) {
    if (completion) completion(pushed);
  };
  if (!options_.defaults->boolForKey(kCloudSyncEnabledKey)) return finish(completion, false);
  // The name goes into SQL: only the four user tables are accepted.
  if (!isUserTable(tableName)) {
    logger_.error("Not a synchronised table: " + tableName);
    return finish(completion, false);
  }
  syncQueue_->async([self = shared_from_this(), tableName, rowId, completion, finish] {
    const std::string what = tableName + " ID: " + std::to_string(rowId);
    self->logger_.info(">>> Pushing single " + tableName + " record (ID: " + std::to_string(rowId) + ") to iCloud...");
    const auto db = self->database();
    const auto store = self->store();
    self->ensureVersionTable(*db);
    // For the link tables the id is an English word's: its first row goes.
    const auto rows = db->query(changedRowsQuery(tableName, isWordTable(tableName) ? "id = ?" : "en_id = ?"), {rowId});
    if (rows.empty()) {
      self->logger_.error("Record not found for " + what);
      return finish(completion, false);
    }
    std::map<std::string, std::int64_t> versions;
    for (const auto& row : db->query("SELECT record_name, updated_at FROM " + std::string(kVersionTable))) {
      if (auto name = row.text("record_name")) versions[*name] = row.integer("updated_at").value_or(0);
    }
    const std::string deviceID = self->deviceID();
    auto plan = self->planPush(tableName, rows.front(), versions, deviceID);
    if (!plan) {
      self->logger_.error("Failed to package record for " + what);
      return finish(completion, false);
    }
    const auto failed = [self, tableName, rowId, completion, finish](const std::string& reason) {
      self->logger_.error("❌ Failed to push " + tableName + " record (ID: " + std::to_string(rowId) + "): " + reason);
      self->mainQueue_->post([completion, finish] { finish(completion, false); });
    };
    if (!store) return failed("no record store is available");
    auto outcome = std::make_shared<std::optional<CloudError>>();
    auto sharedPlan = std::make_shared<SyncPushPlan>(std::move(*plan));
    store->save(
        {sharedPlan->record}, saveOptions(),
        [outcome](const std::string&, const std::optional<CloudError>& error) { *outcome = error; },
        [self, db, sharedPlan, outcome, deviceID, tableName, rowId, completion, finish,
         failed](const std::optional<CloudError>& error) {
          self->syncQueue_->async([=] {
            const auto problem = error ? error : *outcome;
            if (problem && !isOwnStoredVersion(*problem, *sharedPlan, deviceID)) return failed(problem->description);
            self->recordPushed(*db, {*sharedPlan});
            self->logger_.info("✅ Successfully pushed " + tableName + " record (ID: " + std::to_string(rowId) +
                               ") to iCloud");
            self->mainQueue_->post([completion, finish] { finish(completion, true); });
          });
        });
  });
}

}  // namespace mivela
