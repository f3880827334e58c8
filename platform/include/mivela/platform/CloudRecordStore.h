#pragma once
// The cloud record store the lexicon sync talks to: records kept as one file
// each in a folder that several machines may share through any file-sync
// tool, with per-record saves and paged queries on modification date. Every
// member may be called from any thread; operations run on the store's own
// serial queue "com.mivela.cloudstore" and call their callbacks there. Owned
// by the sync engine that created it.
//
// Modification dates are this device's: a record's date is the moment this
// device's store first saw that version of it in the folder (its own saves
// included). A record that another machine wrote an hour "earlier" by its
// clock, or that a file-sync tool delivered late, is therefore still newer
// than every query this device made before it arrived. The bookkeeping that
// remembers what was seen lives in a state folder of this device, never in
// the shared folder. The file layout is described in CloudRecordStore.md.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mivela/platform/Clock.h"
#include "mivela/platform/CloudError.h"
#include "mivela/platform/CloudRecord.h"

namespace mivela {

class SerialQueue;

struct CloudRecordStoreOptions {
  // The shared folder; created (mode 0700) when missing, and again by
  // makeFolderIfMissing when it was removed since.
  std::filesystem::path folder = {};
  // This device's bookkeeping of the folder; empty: a folder under the
  // user's data folder, named after the shared folder's path.
  std::filesystem::path stateFolder = {};
  std::shared_ptr<Clock> clock = nullptr;  // null: the system clock
  // The most records one query page returns.
  std::size_t maximumResults = 400;
};

// Where a query continues. Opaque to callers.
struct CloudQueryCursor {
  std::string recordType = {};
  std::int64_t sinceMicros = 0;
  std::int64_t afterSeenMicros = 0;
  std::string afterName = {};
};

struct CloudSaveOptions {
  // Name of an integer field that orders versions of a record. When set, a
  // record whose stored copy has that field at the same or a higher value is
  // not written and fails with serverRecordChanged (carrying the stored
  // copy). Empty: every save overwrites.
  std::string keepNewerBy = {};
};

class CloudRecordStore : public std::enable_shared_from_this<CloudRecordStore> {
 public:
  static constexpr std::string_view kQueueLabel = "com.mivela.cloudstore";
  // The largest page a query may ask for.
  static constexpr std::size_t kMaximumResults = 400;

  // Called once per saved record with nothing (saved) or its error.
  using PerRecordSave = std::function<void(const std::string& recordName, const std::optional<CloudError>& error)>;
  // Called once per save operation: nothing when the operation ran (some
  // records may still have failed), else why it did not.
  using SaveCompletion = std::function<void(const std::optional<CloudError>& error)>;
  // Called for each matching record, or with the error of a record that
  // could not be read.
  using RecordMatched = std::function<void(const std::string& recordName, const CloudRecord* record,
                                           const std::optional<CloudError>& error)>;
  // Called once per page: a cursor when more records follow, or an error.
  using PageResult =
      std::function<void(const std::optional<CloudQueryCursor>& cursor, const std::optional<CloudError>& error)>;
  // Called once: whether the folder holds one of the records asked about,
  // or why the store could not look.
  using HoldsResult = std::function<void(bool holds, const std::optional<CloudError>& error)>;
  // A record type and a record name.
  using RecordKey = std::pair<std::string, std::string>;

  static std::shared_ptr<CloudRecordStore> create(CloudRecordStoreOptions options);
  ~CloudRecordStore();
  CloudRecordStore(const CloudRecordStore&) = delete;
  CloudRecordStore& operator=(const CloudRecordStore&) = delete;

  // The default shared folder of a container: <user data folder>/mivela/<container>.
  static std::filesystem::path defaultFolder(std::string_view containerIdentifier);

  const std::filesystem::path& folder() const { return options_.folder; }
  // Makes the shared folder (mode 0700) when it is missing, for instance
  // removed by the user after the store was made. True when it was missing
  // and has been made now. Runs at once, on the caller's thread.
  bool makeFolderIfMissing();

  // Saves each record on its own (non-atomic): the fields set on a record
  // replace the stored ones of the same name, fields it leaves out keep
  // their stored values. Record types are [A-Za-z0-9_], 1 to 64 characters;
  // record names are any text of 1 to 200 bytes.
  void save(std::vector<CloudRecord> records, CloudSaveOptions options, PerRecordSave perRecord,
            SaveCompletion completion);

  // Records of `recordType` whose modification date is later than `since`,
  // oldest first, at most `limit` (capped at maximumResults) per page. A
  // type that has never been saved fails with unknownItem.
  void query(std::string recordType, CloudValue::Date since, std::size_t limit, RecordMatched matched,
             PageResult pageResult);
  void query(CloudQueryCursor cursor, std::size_t limit, RecordMatched matched, PageResult pageResult);

  // Whether the folder holds a readable record of any of `records`, looked
  // up in their order until the first is found.
  void holdsAny(std::vector<RecordKey> records, HoldsResult result);

  // ---- Faults for tests. ----

  // The next `count` save operations fail as a whole with `error`; with
  // `afterSaves`, only after that many more have gone through.
  void failSaves(CloudError error, int count = 1, int afterSaves = 0);
  // Every save of this record fails with `error` until faults are cleared.
  void failRecordSave(std::string recordName, CloudError error);
  // The next page served for `recordType` after `afterPages` more pages fails.
  void failQueryPage(std::string recordType, CloudError error, int afterPages = 0);
  // Every operation fails with `error` (nothing: the store answers again).
  void setUnavailable(std::optional<CloudError> error);
  // Every operation starts this much later on the store's clock.
  void setResponseDelay(Clock::Duration delay);
  // Operations do their work but never call their final callback.
  void setLosesCompletions(bool loses);
  void clearFaults();

 private:
  struct Faults;
  class Files;
  class Index;

  explicit CloudRecordStore(CloudRecordStoreOptions options);
  void schedule(std::function<void()> work);
  void runSave(std::vector<CloudRecord> records, const CloudSaveOptions& options, const PerRecordSave& perRecord,
               const SaveCompletion& completion);
  void runQuery(const CloudQueryCursor& cursor, std::size_t limit, const RecordMatched& matched,
                const PageResult& pageResult);
  void runHoldsAny(const std::vector<RecordKey>& records, const HoldsResult& result);
  struct SaveStep;
  SaveStep prepareSave(const CloudRecord& record, const CloudSaveOptions& options);
  std::int64_t nowMicros() const;

  const CloudRecordStoreOptions options_;
  const std::shared_ptr<Clock> clock_;
  std::unique_ptr<Files> files_;
  std::unique_ptr<Index> index_;

  // Guarded by faultsMutex_.
  mutable std::mutex faultsMutex_;
  std::unique_ptr<Faults> faults_;

  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace mivela
