#pragma once
// The cloud sync engine of the user's lexicon: keeps chinese_table,
// english_table, learning_table and cn_en_mapping in step with the cloud
// record store, one record per row, last writer winning on updated_at. Its
// local work runs on the serial queue "com.mivela.sync.engine", record-store
// answers arrive on the store's queue, and completions run on the main
// queue. Callable from any thread. The programs make theirs with the
// lexicon (ProcessLexicon.h); tests build their own with create().

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mivela/lexicon/DatabaseValue.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/CloudRecord.h"
#include "mivela/platform/Log.h"

namespace mivela {

class CloudRecordStore;
class DatabaseManager;
class MainQueue;
class PinyinRepository;
class SerialQueue;
class UserDefaults;
struct CloudQueryCursor;
struct SyncCycle;
struct SyncPushPlan;
struct SyncStageFetch;
struct SyncTypeFetch;

struct iCloudSyncManagerOptions {
  // The record store, asked at the start of every cycle and single push so
  // that a changed folder setting takes effect. Required.
  std::function<std::shared_ptr<CloudRecordStore>()> store = nullptr;
  // Whose database connection the engine works on, and who purges pushed
  // deletions. Required; must outlive the engine.
  PinyinRepository* repository = nullptr;
  // The shared defaults suite: settings, anchor and device identifier. Required.
  std::shared_ptr<UserDefaults> defaults = nullptr;
  std::shared_ptr<Clock> clock = nullptr;  // null: the system clock
  MainQueue* mainQueue = nullptr;          // required
  // Pause between two pushed batches.
  Clock::Duration batchPause = std::chrono::milliseconds(300);
  // A cycle that hears nothing from the store for this long is ended as
  // failed, so that a lost answer cannot keep every later cycle out.
  Clock::Duration watchdogTimeout = std::chrono::seconds(120);
};

// How one pulled record went.
enum class SyncApplyResult {
  applied,  // written (or, for a deletion, nothing left to delete)
  dropped,  // malformed: it can never apply, and is passed over for good
  failed,   // a statement failed: the pull fails and the record comes again
};

class iCloudSyncManager : public std::enable_shared_from_this<iCloudSyncManager> {
 public:
  static constexpr std::string_view kContainerIdentifier = "iCloud.com.pellanor.mivela";
  static constexpr std::string_view kQueueLabel = "com.mivela.sync.engine";
  static constexpr std::string_view lastSyncKey = "com.mivela.sync.lastSyncTimestamp";
  static constexpr std::string_view kDeviceIDKey = "com.mivela.sync.deviceID";
  // Where the record store's shared folder is; absent: the default folder
  // of the container under the user's data folder.
  static constexpr std::string_view kStoreFolderKey = "com.mivela.sync.storeFolder";
  // The store folder the anchor was reached with. A cycle into another
  // folder runs as a first one: every row is pushed there and everything
  // pulled. Absent: the anchor's folder is the current one. Empty: the
  // current folder was found without this device's rows (removed, or
  // emptied), and every cycle runs as a first one until one succeeds.
  static constexpr std::string_view kAnchorFolderKey = "com.mivela.sync.anchorFolder";
  static constexpr std::string_view kDatabaseInitializedKey = "isDatabaseInitialized";
  static constexpr std::string_view kCloudSyncEnabledKey = "isCloudSyncEnabled";
  // Minimum seconds between the anchor and an unforced cycle.
  static constexpr std::int64_t syncThreshold = 300;
  static constexpr std::size_t kBatchSize = 100;
  static constexpr std::size_t kApplyChunkSize = 100;
  // This device's record of the version of each record it knows the store
  // holds (pulled or pushed), by record name. Local bookkeeping, never synced.
  static constexpr std::string_view kVersionTable = "sync_record_version";

  using Completion = std::function<void(bool)>;

  static std::shared_ptr<iCloudSyncManager> create(iCloudSyncManagerOptions options);

  ~iCloudSyncManager();
  iCloudSyncManager(const iCloudSyncManager&) = delete;
  iCloudSyncManager& operator=(const iCloudSyncManager&) = delete;

  // Pushes one row of a user table at once (for learning_table and
  // cn_en_mapping: the first row of that English id). `completion` gets true
  // when the store saved it: at once with false when cloud sync is off or
  // the table is not one of the four, else on the main queue (on the
  // engine's queue when the row is missing or cannot be packaged).
  void pushRecordNow(const std::string& tableName, std::int64_t rowId, Completion completion = nullptr);

  // Runs one cycle if admitted: the database is initialised, cloud sync is
  // on, `force` or 300 s have passed since the anchor, and no cycle of this
  // engine runs. `completion` is called once: false at once on the caller's
  // thread when refused, else on the main queue with the pull's result.
  // `fullPull` defaults to `force`.
  void sync(bool force, std::optional<bool> fullPull = std::nullopt, Completion completion = nullptr);

  // True while a cycle of this engine runs.
  bool isSyncing() const;
  // Returns once the work queued on the engine's queue so far has run.
  void waitUntilIdle();

  // ---- The record model, the engine's own steps. ----

  // This device's identifier, created (upper-case UUID text) on first use.
  std::string deviceID();
  // SHA-256 of the key string as 64 lower-case hexadecimal digits.
  static std::string recordName(std::string_view key);
  // One row of a user table (link rows with their five joined sync_ values)
  // as a record; nothing when a key value is missing or the table is not one
  // of the four.
  std::optional<CloudRecord> makeRecord(std::string_view table, const DatabaseRow& row);
  // Applies pulled records of one type as one transaction, newer ones only.
  // False when a record failed or the transaction did not commit.
  bool applyPulledRecords(const std::vector<CloudRecord>& records, std::string_view recordType);
  // updated_at of the local row a record stands for; 0 when there is none.
  std::int64_t localUpdatedAt(const CloudRecord& record, std::string_view recordType);
  // The local Chinese and English ids of a link record.
  std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> resolveLocalIds(const CloudRecord& record);
  // Writes one pulled record into its table.
  SyncApplyResult applyRecord(const CloudRecord& record, std::string_view recordType);

 private:
  explicit iCloudSyncManager(iCloudSyncManagerOptions options);

  std::shared_ptr<DatabaseManager> database() const;
  std::int64_t nowSeconds() const;
  std::shared_ptr<CloudRecordStore> store() const;

  // Cycle steps (iCloudSyncManager.cpp, ...Push.cpp, ...Pull.cpp).
  void runSyncCycle(const std::shared_ptr<SyncCycle>& cycle);
  // Asks the store whether its folder holds any of this device's rows; a
  // folder that holds none makes the cycle a first one.
  void checkFolderHoldsRows(const std::shared_ptr<SyncCycle>& cycle);
  // The cycle goes into a folder that lacks this device's rows: it pushes
  // every row and pulls everything, and so do later ones until one succeeds.
  void startAsFirstCycle(const std::shared_ptr<SyncCycle>& cycle, std::string_view why);
  void beginCycle(const std::shared_ptr<SyncCycle>& cycle);
  void pushChanges(const std::shared_ptr<SyncCycle>& cycle);
  void sendBatch(const std::shared_ptr<SyncCycle>& cycle, std::size_t index);
  void pullAfterPush(const std::shared_ptr<SyncCycle>& cycle, bool pushSucceeded);
  void fetchChanges(const std::shared_ptr<SyncCycle>& cycle, std::size_t stage);
  // One page of one record type of a stage; `cursor` null: the first page.
  void fetchPage(const std::shared_ptr<SyncCycle>& cycle, std::size_t stage,
                 const std::shared_ptr<SyncStageFetch>& stageFetch, const std::shared_ptr<SyncTypeFetch>& typeFetch,
                 const CloudQueryCursor* cursor);
  void typeFetched(const std::shared_ptr<SyncCycle>& cycle, std::size_t stage,
                   const std::shared_ptr<SyncStageFetch>& stageFetch, bool succeeded);
  void finishSyncCycle(const std::shared_ptr<SyncCycle>& cycle, bool pulled, std::string_view reason = {});
  // Notes that the store answered; arms the watchdog when it is not armed.
  void heardFromStore(const std::shared_ptr<SyncCycle>& cycle);
  void armWatchdog(const std::shared_ptr<SyncCycle>& cycle, Clock::Duration after);

  // Push helpers (iCloudSyncManagerPush.cpp).
  bool ensureVersionTable(DatabaseManager& db);
  // Packages a row for the push: stamps it after the version the store is
  // known to hold, or reports that the store already holds it.
  std::optional<SyncPushPlan> planPush(std::string_view table, const DatabaseRow& row,
                                       const std::map<std::string, std::int64_t>& versions,
                                       const std::string& deviceID);
  // Stamps saved rows with what was pushed and remembers their versions.
  bool recordPushed(DatabaseManager& db, const std::vector<SyncPushPlan>& saved);
  static std::string changedRowsQuery(std::string_view table, std::string_view condition);

  // Record model helpers (iCloudSyncManagerRecords.cpp, ...Apply.cpp).
  std::optional<CloudRecord> makeRecord(std::string_view table, const DatabaseRow& row, const std::string& deviceID);
  bool applyChunk(DatabaseManager& db, const std::vector<CloudRecord>& records, std::string_view recordType,
                  const std::string& deviceID);
  std::int64_t localUpdatedAt(DatabaseManager& db, const CloudRecord& record, std::string_view recordType);
  std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> resolveLocalIds(DatabaseManager& db,
                                                                                      const CloudRecord& record);
  SyncApplyResult applyRecord(DatabaseManager& db, const CloudRecord& record, std::string_view recordType);
  SyncApplyResult applyChinese(DatabaseManager& db, const CloudRecord& record);
  SyncApplyResult applyEnglish(DatabaseManager& db, const CloudRecord& record);
  SyncApplyResult applyLink(DatabaseManager& db, const CloudRecord& record, std::string_view table);

  const iCloudSyncManagerOptions options_;
  const std::shared_ptr<Clock> clock_;
  MainQueue* const mainQueue_;
  const Logger logger_{"Sync"};

  // Guarded by stateLock_.
  mutable std::mutex stateLock_;
  bool isSyncing_ = false;
  std::uint64_t cycleCount_ = 0;

  // Store folders found to hold this device's rows, or made a first
  // cycle's folder; each is checked once. Used on the engine's queue only.
  std::set<std::filesystem::path> checkedFolders_;

  std::unique_ptr<SerialQueue> syncQueue_;
};

}  // namespace mivela
