/*
 * Keeps records as files in a folder and answers saves, paged queries and presence checks through
 * callbacks. The work passes through schedule() onto one serial queue, so within a process the
 * files and the index are used by one piece of work at a time. A save writes its records aside,
 * flushes them, puts them in place and notes their change tags in the index. A query dates each
 * version by that index and pages in date order. Faults set by callers are shared state under
 * faultsMutex_, read when work is scheduled and again when it runs.
 */
#include "mivela/platform/CloudRecordStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <random>
#include <system_error>
#include <thread>

#include "CloudRecordFiles.h"
#include "CloudRecordIndex.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/StandardPaths.h"

namespace mivela {
namespace fs = std::filesystem;

// Failures to play out on request. Callers set them from their own threads while queued work reads
// and counts them down, so each access holds faultsMutex_.
struct CloudRecordStore::Faults {
  struct SaveFailure {
    CloudError error;
    // How many more saves fail once skip has run out. The entry is erased when this reaches zero.
    int remaining = 0;
    int skip = 0;
  };
  struct PageFailure {
    CloudError error;
    int skip = 0;
  };
  // Used in order: only the front entry is counted down, so a later one waits until the earlier
  // one is used up.
  std::vector<SaveFailure> saveFailures;
  // By record name, whatever the type. These are not counted down and stay until clearFaults().
  std::map<std::string, CloudError> recordFailures;
  std::map<std::string, std::vector<PageFailure>> pageFailures;
  std::optional<CloudError> unavailable;
  // Read when work is scheduled, so a change does not affect work already queued.
  Clock::Duration delay{};
  bool losesCompletions = false;
};

// One record of a save on its way to its file.
struct CloudRecordStore::SaveStep {
  std::string recordType;
  std::string recordName;
  // Once set, the step takes no further part in the save, and the error goes to the per-record
  // callback.
  std::optional<CloudError> error = std::nullopt;
  std::string changeTag = {};
  Files::Pending pending = {};
};

namespace {

const Logger& logger() {
  static const Logger log("CloudRecordStore");
  return log;
}

// FNV-1a of the folder's path: a stable name for its bookkeeping.
std::string folderKey(const fs::path& folder) {
  // The hash gives 16 hex digits, highest first, as the shift runs from 60 down to 0. Normalising
  // first gives "/a/./b" and "/a/b" the same key and so the same state folder.
  std::uint64_t hash = 1469598103934665603ULL;
  for (const char c : folder.lexically_normal().string()) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (int shift = 60; shift >= 0; shift -= 4) key.push_back(kHex[(hash >> shift) & 15]);
  return key;
}

// Two random 64-bit values of 16 hex digits each make a 32-character tag. Tags are compared for
// identity and carry no order; which version is newer is never read from them.
std::string newChangeTag() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag;
  for (int part = 0; part < 2; ++part) {
    for (std::uint64_t value = generator(), i = 0; i < 16; ++i, value >>= 4) tag.push_back(kHex[value & 15]);
  }
  return tag;
}

CloudValue::Date dateOf(std::int64_t micros) { return CloudValue::Date(std::chrono::microseconds(micros)); }

}  // namespace

// schedule() depends on weak_from_this(), which yields nothing unless a shared_ptr owns the store.
// A store made any other way would drop its work silently.
std::shared_ptr<CloudRecordStore> CloudRecordStore::create(CloudRecordStoreOptions options) {
  return std::shared_ptr<CloudRecordStore>(new CloudRecordStore(std::move(options)));
}

// The identifier becomes a folder name, so one that isPlainName rejects is replaced by
// "CloudRecords". Rejected identifiers therefore share one folder.
fs::path CloudRecordStore::defaultFolder(std::string_view containerIdentifier) {
  const std::string name =
      StandardPaths::isPlainName(containerIdentifier) ? std::string(containerIdentifier) : std::string("CloudRecords");
  return StandardPaths::applicationSupport() / "mivela" / name;
}

// The later initialisers read options_ and clock_, so the class has to declare those two before
// files_, index_ and queue_.
CloudRecordStore::CloudRecordStore(CloudRecordStoreOptions options)
    : options_([&] {
        if (options.folder.empty()) options.folder = defaultFolder("CloudRecords");
        // An absolute path keeps the store on the same folder when the working directory changes,
        // and gives folderKey() the same input for relative and absolute spellings.
        options.folder = fs::absolute(options.folder);
        if (options.stateFolder.empty()) {
          options.stateFolder =
              StandardPaths::applicationSupport() / "mivela" / "CloudRecordStore" / folderKey(options.folder);
        }
        // A maximum of 0 becomes 1, since a page that can hold nothing would never move its cursor
        // forward.
        options.maximumResults = std::clamp<std::size_t>(options.maximumResults, 1, kMaximumResults);
        return options;
      }()),
      clock_(options_.clock ? options_.clock : Clock::system()),
      files_(std::make_unique<Files>(options_.folder)),
      index_(std::make_unique<Index>(options_.stateFolder / "index.sqlite")),
      faults_(std::make_unique<Faults>()),
      queue_(std::make_unique<SerialQueue>(std::string(kQueueLabel), SerialQueueOptions{.clock = clock_})) {
  makeFolderIfMissing();
}

// True only when this call made the folder. The mode is set to 0700 just in that case; a folder
// that was already there keeps its own.
bool CloudRecordStore::makeFolderIfMissing() {
  std::error_code error;
  if (fs::is_directory(options_.folder, error)) return false;
  fs::create_directories(options_.folder, error);
  if (error) {
    logger().error("cannot create the record folder " + options_.folder.string() + ": " + error.message());
    return false;
  }
  ::chmod(options_.folder.c_str(), 0700);
  return true;
}

CloudRecordStore::~CloudRecordStore() {
  if (queue_->isCurrent()) {
    // The last owner let go from inside the store's own work (a callback
    // held it). The worker finishes that work and stops; it is joined from
    // another thread, and queued work finds the store gone.
    std::thread([queue = std::move(queue_)]() mutable { queue.reset(); }).detach();
    return;
  }
  // Stop the worker before the files and the index it uses go away.
  queue_.reset();
}

// Time comes from clock_, so a clock given in the options also decides the dates that versions
// get.
std::int64_t CloudRecordStore::nowMicros() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(clock_->now().time_since_epoch()).count();
}

void CloudRecordStore::schedule(std::function<void()> work) {
  Clock::Duration delay{};
  {
    std::lock_guard lock(faultsMutex_);
    delay = faults_->delay;
  }
  // The queued work holds the store weakly, so waiting work does not keep it alive. While the work
  // runs, self does, which makes the raw this captured by the callers valid. If self turns out to
  // be the last owner, the destructor runs on the queue itself.
  auto guarded = [weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work();
  };
  if (delay > Clock::Duration::zero()) {
    queue_->asyncAfter(delay, std::move(guarded));
  } else {
    queue_->async(std::move(guarded));
  }
}

void CloudRecordStore::save(std::vector<CloudRecord> records, CloudSaveOptions options, PerRecordSave perRecord,
                            SaveCompletion completion) {
  schedule(
      [this, records = std::move(records), options = std::move(options), perRecord = std::move(perRecord),
       completion = std::move(completion)]() mutable { runSave(std::move(records), options, perRecord, completion); });
}

void CloudRecordStore::query(std::string recordType, CloudValue::Date since, std::size_t limit, RecordMatched matched,
                             PageResult pageResult) {
  // The first page starts from a cursor placed before every possible entry: the lowest time and an
  // empty name. From then on both overloads take the same path.
  const auto sinceMicros = std::chrono::duration_cast<std::chrono::microseconds>(since.time_since_epoch()).count();
  query(CloudQueryCursor{.recordType = std::move(recordType),
                         .sinceMicros = sinceMicros,
                         .afterSeenMicros = INT64_MIN,
                         .afterName = {}},
        limit, std::move(matched), std::move(pageResult));
}

void CloudRecordStore::query(CloudQueryCursor cursor, std::size_t limit, RecordMatched matched, PageResult pageResult) {
  schedule([this, cursor = std::move(cursor), limit, matched = std::move(matched), pageResult = std::move(pageResult)] {
    runQuery(cursor, limit, matched, pageResult);
  });
}

void CloudRecordStore::holdsAny(std::vector<RecordKey> records, HoldsResult result) {
  schedule([this, records = std::move(records), result = std::move(result)] { runHoldsAny(records, result); });
}

void CloudRecordStore::runHoldsAny(const std::vector<RecordKey>& records, const HoldsResult& result) {
  std::optional<CloudError> failure;
  bool loses = false;
  {
    std::lock_guard lock(faultsMutex_);
    loses = faults_->losesCompletions;
    failure = faults_->unavailable;
  }
  if (loses || !result) return;
  if (failure) return result(false, failure);
  // Stops at the first record that can be read. An empty list gives false, and a file that read()
  // yields nothing for counts as not held.
  const bool holds = std::any_of(records.begin(), records.end(), [&](const RecordKey& key) {
    return files_->read(key.first, key.second).has_value();
  });
  result(holds, std::nullopt);
}

void CloudRecordStore::runSave(std::vector<CloudRecord> records, const CloudSaveOptions& options,
                               const PerRecordSave& perRecord, const SaveCompletion& completion) {
  std::optional<CloudError> failure;
  bool loses = false;
  {
    std::lock_guard lock(faultsMutex_);
    loses = faults_->losesCompletions;
    failure = faults_->unavailable;
    // An unavailable store fails the save without using up these entries. Otherwise failSaves(e,
    // 2, 1) lets one save through (skip 1 to 0), fails the next two (remaining 2 to 1 to 0) and is
    // then erased.
    for (auto it = faults_->saveFailures.begin(); !failure && it != faults_->saveFailures.end(); ++it) {
      if (it->skip > 0) {
        --it->skip;
        break;
      }
      failure = it->error;
      if (--it->remaining <= 0) faults_->saveFailures.erase(it);
      break;
    }
  }
  if (failure) {
    // A failure of the whole save is reported once here, before any file is touched. The
    // per-record callback is not called.
    if (!loses && completion) completion(failure);
    return;
  }

  // Every record is written aside first, flushed once, then put in place.
  std::vector<SaveStep> steps;
  // Held from the first read in prepareSave() to the last note. Otherwise another process could
  // replace a record between the comparison or merge and the commit, and its change would be lost.
  index_->lockWriters();
  for (const auto& record : records) steps.push_back(prepareSave(record, options));
  files_->flush();
  // Taken once, so the records of one save share a first-seen time and a query then orders them by
  // name.
  const std::int64_t now = nowMicros();
  index_->begin();
  for (auto& step : steps) {
    // A failed step does not stop the others: a save can succeed in part, and the final completion
    // still reports no error.
    if (step.error) continue;
    if (auto error = files_->commit(step.pending)) {
      step.error = CloudError::make(CloudError::internalError, *error);
      continue;
    }
    const auto stamp = files_->stamp(step.recordType, step.recordName);
    // If no stamp can be taken, an empty one is noted. A later query that finds a different stamp
    // reads the file again, and the known change tag keeps its first-seen time.
    index_->note(step.recordType, step.recordName, step.changeTag, stamp.value_or(CloudFileStamp{}), now);
  }
  index_->commit();
  index_->unlockWriters();

  // Callbacks run after the writers' lock is released, so a slow one does not hold up other
  // processes.
  if (perRecord) {
    for (const auto& step : steps) perRecord(step.recordName, step.error);
  }
  if (!loses && completion) completion(std::nullopt);
}

// Checks one record, merges it with the stored version and writes the result aside without putting
// it in place. The caller must hold the writers' lock.
CloudRecordStore::SaveStep CloudRecordStore::prepareSave(const CloudRecord& record, const CloudSaveOptions& options) {
  SaveStep step{.recordType = record.recordType(), .recordName = record.recordName()};
  if (!Files::isValidType(record.recordType()) || !Files::encodeName(record.recordName())) {
    step.error = CloudError::make(CloudError::invalidArguments, "invalid record type or record name");
    return step;
  }
  {
    std::lock_guard lock(faultsMutex_);
    if (auto found = faults_->recordFailures.find(record.recordName()); found != faults_->recordFailures.end()) {
      step.error = found->second;
      return step;
    }
  }
  auto stored = files_->read(record.recordType(), record.recordName());
  if (stored && !options.keepNewerBy.empty()) {
    const auto* storedOrder = stored->record.field(options.keepNewerBy);
    const auto* newOrder = record.field(options.keepNewerBy);
    // An equal order value is refused too: with 7 stored, a new 7 is turned away and an 8 goes on.
    // If either side lacks the field or holds no integer there, the check does not apply and the
    // save proceeds.
    if (storedOrder && newOrder && storedOrder->integer() && newOrder->integer() &&
        *storedOrder->integer() >= *newOrder->integer()) {
      step.error = CloudError::make(CloudError::serverRecordChanged, "the stored record is as new or newer");
      // The refusal carries the stored record, so the caller can merge with it and try again.
      step.error->serverRecord = std::make_shared<const CloudRecord>(std::move(stored->record));
      return step;
    }
  }
  // Changed keys: what the record sets replaces, what it leaves out stays.
  CloudRecord merged = stored ? std::move(stored->record) : CloudRecord(record.recordType(), record.recordName());
  // With a=1 and b=2 stored, saving b=3 gives a=1 and b=3. Leaving a field out therefore does not
  // remove it.
  for (const auto& [key, value] : record.fields()) merged.set(key, value);

  step.changeTag = newChangeTag();
  if (auto error = files_->prepare(merged, step.changeTag, nowMicros(), step.pending)) {
    step.error = CloudError::make(CloudError::internalError, *error);
  }
  return step;
}

void CloudRecordStore::runQuery(const CloudQueryCursor& cursor, std::size_t limit, const RecordMatched& matched,
                                const PageResult& pageResult) {
  std::optional<CloudError> failure;
  bool loses = false;
  {
    std::lock_guard lock(faultsMutex_);
    loses = faults_->losesCompletions;
    failure = faults_->unavailable;
    auto found = faults_->pageFailures.find(cursor.recordType);
    // Each page of this type uses up one skip of the front entry: after failQueryPage(type, e, 2),
    // two pages pass and the third fails. The list may be left empty, hence the test before
    // front().
    if (!failure && found != faults_->pageFailures.end() && !found->second.empty()) {
      auto& next = found->second.front();
      if (next.skip > 0) {
        --next.skip;
      } else {
        failure = next.error;
        found->second.erase(found->second.begin());
      }
    }
  }
  if (!failure && !Files::isValidType(cursor.recordType)) {
    failure = CloudError::make(CloudError::invalidArguments, "invalid record type");
  }
  // An invalid type never reaches the folder. No list at all means the type is unknown, while an
  // empty list is a normal page without records.
  const auto entries = failure ? std::nullopt : files_->list(cursor.recordType);
  if (!failure && !entries) {
    failure = CloudError::make(CloudError::unknownItem, "Did not find record type: " + cursor.recordType);
  }
  if (failure) {
    if (!loses && pageResult) pageResult(std::nullopt, failure);
    return;
  }

  // Date every version in the folder by when this device first saw it.
  struct Candidate {
    std::int64_t firstSeen;
    std::string name;
    fs::path path;
  };
  std::vector<Candidate> candidates;
  const std::int64_t now = nowMicros();
  auto seen = index_->load(cursor.recordType);
  index_->begin();
  for (const auto& entry : *entries) {
    const auto known = seen.find(entry.recordName);
    std::int64_t firstSeen = 0;
    // An unchanged stamp means the file need not be opened. Otherwise it is read for its change
    // tag, and note() keeps the old time if the tag is the same.
    if (known != seen.end() && known->second.stamp == entry.stamp) {
      firstSeen = known->second.firstSeenMicros;
    } else {
      const auto stored = files_->read(entry.path, cursor.recordType, entry.recordName);
      if (!stored) continue;  // half-delivered or foreign; looked at again next time
      firstSeen = index_->note(cursor.recordType, entry.recordName, stored->changeTag, entry.stamp, now);
    }
    // Time and name together make the position, so records with equal times are neither repeated
    // nor skipped. After a page ending at (100, "b"), (100, "c") and (105, "a") still qualify but
    // (100, "a") does not.
    const bool afterCursor = firstSeen > cursor.afterSeenMicros ||
                             (firstSeen == cursor.afterSeenMicros && entry.recordName > cursor.afterName);
    // The lower bound is exclusive: a version first seen exactly at sinceMicros is left out.
    if (firstSeen > cursor.sinceMicros && afterCursor) candidates.push_back({firstSeen, entry.recordName, entry.path});
  }
  index_->commit();

  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.firstSeen != b.firstSeen ? a.firstSeen < b.firstSeen : a.name < b.name;
  });
  // A limit of 0 asks for the largest page. The store's own maximum caps either case.
  const std::size_t pageSize = std::min(limit == 0 ? kMaximumResults : limit, options_.maximumResults);
  const bool more = candidates.size() > pageSize;
  if (more) candidates.resize(pageSize);

  for (const auto& candidate : candidates) {
    // The file may have changed since the scan, so its content is read now. A file that has become
    // unreadable is reported by name with an error, and the page goes on.
    auto stored = files_->read(candidate.path, cursor.recordType, candidate.name);
    if (!stored) {
      if (matched) {
        matched(candidate.name, nullptr, CloudError::make(CloudError::internalError, "the record could not be read"));
      }
      continue;
    }
    std::int64_t date = candidate.firstSeen;
    if (const auto stamp = files_->stamp(cursor.recordType, candidate.name)) {
      // Dates the version actually read. If a newer one arrived after the scan it gets a new time
      // here, and a later page can return the record again.
      date = index_->note(cursor.recordType, candidate.name, stored->changeTag, *stamp, nowMicros());
    }
    stored->record.setStoreMetadata(dateOf(date), stored->changeTag);
    if (matched) matched(candidate.name, &stored->record, std::nullopt);
  }

  std::optional<CloudQueryCursor> next;
  // Made from the last candidate even when it could not be read, so paging moves past it. No
  // cursor means this was the last page.
  if (more) {
    next = CloudQueryCursor{.recordType = cursor.recordType,
                            .sinceMicros = cursor.sinceMicros,
                            .afterSeenMicros = candidates.back().firstSeen,
                            .afterName = candidates.back().name};
  }
  // Lost completions hold back just this final call; the matched callbacks have already been made.
  if (!loses && pageResult) pageResult(next, std::nullopt);
}

void CloudRecordStore::failSaves(CloudError error, int count, int afterSaves) {
  std::lock_guard lock(faultsMutex_);
  faults_->saveFailures.push_back({std::move(error), count, afterSaves});
}

void CloudRecordStore::failRecordSave(std::string recordName, CloudError error) {
  std::lock_guard lock(faultsMutex_);
  faults_->recordFailures.insert_or_assign(std::move(recordName), std::move(error));
}

void CloudRecordStore::failQueryPage(std::string recordType, CloudError error, int afterPages) {
  std::lock_guard lock(faultsMutex_);
  faults_->pageFailures[std::move(recordType)].push_back({std::move(error), afterPages});
}

// An empty optional makes the store available again.
void CloudRecordStore::setUnavailable(std::optional<CloudError> error) {
  std::lock_guard lock(faultsMutex_);
  faults_->unavailable = std::move(error);
}

void CloudRecordStore::setResponseDelay(Clock::Duration delay) {
  std::lock_guard lock(faultsMutex_);
  faults_->delay = delay;
}

void CloudRecordStore::setLosesCompletions(bool loses) {
  std::lock_guard lock(faultsMutex_);
  faults_->losesCompletions = loses;
}

// Also resets the delay, the availability and the lost completions. Work already queued meets the
// cleared state when it runs.
void CloudRecordStore::clearFaults() {
  std::lock_guard lock(faultsMutex_);
  *faults_ = Faults{};
}

}  // namespace mivela
