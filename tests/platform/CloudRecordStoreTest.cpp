/*
 * Runs a CloudRecordStore on a shared folder as one or two devices see it, each with a manual
 * clock and a state folder of its own. The store answers through callbacks, so the Device helpers
 * turn a save or a query into a blocking call: callbacks fill a shared result, the completion
 * fulfils a promise, and the helper waits for it before returning a copy. Modification dates
 * follow from explicit clock advances, not from real time. Where a completion is delayed or lost,
 * the tests call the store directly, since a helper would wait for it without limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <set>

#include "mivela/platform/CloudRecordStore.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `error` belongs to the save as a whole, `records` to the names reported one by one, where an
// empty optional means saved. A save that fails as a whole may report no names, so `.at(name)`
// also checks that the record was reported.
struct SaveOutcome {
  std::optional<CloudError> error;
  std::map<std::string, std::optional<CloudError>> records;
};

// A page without a cursor is the last one.
struct QueryPage {
  std::vector<CloudRecord> records;
  std::optional<CloudQueryCursor> cursor;
  std::optional<CloudError> error;
};

CloudValue::Date at(std::int64_t seconds) { return CloudValue::Date(std::chrono::seconds(seconds)); }

// `updatedAt` is an ordinary field of the record, the one the keepNewerBy test compares. It has no
// part in the modification date, which comes from the device's clock.
CloudRecord word(std::string name, std::int64_t updatedAt, std::string text = "你好") {
  CloudRecord record("chinese_table", std::move(name));
  record.set("word", std::move(text));
  record.set("updated_at", updatedAt);
  return record;
}

// A store on a shared folder as one device sees it: its own clock and its
// own bookkeeping.
struct Device {
  Device(const fs::path& folder, const fs::path& state, Clock::WallTime start, std::size_t pageSize = 400)
      : clock(std::make_shared<ManualClock>(start)),
        store(CloudRecordStore::create(
            {.folder = folder, .stateFolder = state, .clock = clock, .maximumResults = pageSize})) {}

  // Blocks until the completion has run, with no time limit. The completion refers to `done` on
  // this stack frame, so the wait must stay before the return.
  SaveOutcome save(std::vector<CloudRecord> records, CloudSaveOptions options = {}) {
    auto outcome = std::make_shared<SaveOutcome>();
    std::promise<void> done;
    // Outcomes are keyed by record name alone: two records of one name in the same save leave a
    // single entry, whatever their types.
    store->save(
        std::move(records), std::move(options),
        [outcome](const std::string& name, const std::optional<CloudError>& error) { outcome->records[name] = error; },
        [outcome, &done](const std::optional<CloudError>& error) {
          outcome->error = error;
          done.set_value();
        });
    done.get_future().wait();
    return *outcome;
  }

  // With a cursor the query goes on from it and `sinceSeconds` is not used; without one a new
  // query starts.
  QueryPage page(const std::string& type, std::int64_t sinceSeconds, const CloudQueryCursor* cursor = nullptr) {
    auto page = std::make_shared<QueryPage>();
    std::promise<void> done;
    // A match reported without a record is left out of the page.
    auto matched = [page](const std::string&, const CloudRecord* record, const std::optional<CloudError>&) {
      if (record) page->records.push_back(*record);
    };
    auto result = [page, &done](const std::optional<CloudQueryCursor>& next, const std::optional<CloudError>& error) {
      page->cursor = next;
      page->error = error;
      done.set_value();
    };
    // The 0 leaves the page size to the store's `maximumResults`: the paging test sets that to 2
    // and gets two records.
    if (cursor) {
      store->query(*cursor, 0, matched, result);
    } else {
      store->query(type, at(sinceSeconds), 0, matched, result);
    }
    done.get_future().wait();
    return *page;
  }

  // Every record of the type modified after `sinceSeconds`, following cursors.
  std::vector<CloudRecord> all(const std::string& type, std::int64_t sinceSeconds) {
    std::vector<CloudRecord> records;
    auto current = page(type, sinceSeconds);
    for (;;) {
      // The message is evaluated only when the expectation fails, so `current.error` is
      // dereferenced only when it is set. ASSERT_FALSE would not compile here, because it returns
      // without a value.
      EXPECT_FALSE(current.error) << current.error->description;
      records.insert(records.end(), current.records.begin(), current.records.end());
      if (!current.cursor) return records;
      const auto cursor = *current.cursor;
      current = page(type, sinceSeconds, &cursor);
    }
  }

  std::int64_t nowSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock->now().time_since_epoch()).count();
  }

  // Must stay declared before `store`: members are initialised in declaration order, and `create`
  // is given this clock.
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<CloudRecordStore> store;
};

class CloudRecordStoreTest : public ::testing::Test {
 protected:
  // Declared first because `folder` and `device` are built from its path, and so also destroyed
  // last, after the store.
  test::TempDir dir;
  fs::path folder = dir / "shared";
  Device device{folder, dir / "state-a", at(1'800'000'000)};
};

TEST_F(CloudRecordStoreTest, KeepsTypedFieldsAndMergesTheKeysASaveSets) {
  CloudRecord record("learning_table", "r1");
  record.set("mark", "星");
  record.set("count", std::int64_t{3});
  record.set("rank", 2.5);
  // Records are stored as JSON, which has no number for infinity, so this value checks that the
  // store has a way of its own to write it.
  record.set("worst", HUGE_VAL);
  record.set("seen", at(1'700'000'000));
  // 254 and 255 never occur in UTF-8 text, so these bytes survive only if the store encodes them.
  record.set("photo", CloudValue::Bytes{0, 1, 254, 255});
  ASSERT_FALSE(device.save({record}).records.at("r1"));

  // A later save that leaves fields out keeps their stored values.
  CloudRecord change("learning_table", "r1");
  change.set("count", std::int64_t{4});
  // Sets the second save apart from the first: the date expected below is 1'800'000'001, not
  // 1'800'000'000.
  device.clock->advance(1s);
  ASSERT_FALSE(device.save({change}).records.at("r1"));

  const auto records = device.all("learning_table", 0);
  ASSERT_EQ(records.size(), 1u);
  const auto& stored = records.front();
  EXPECT_EQ(*stored.field("mark")->string(), "星");
  EXPECT_EQ(stored.field("count")->integer(), 4);
  EXPECT_EQ(stored.field("rank")->real(), 2.5);
  EXPECT_EQ(stored.field("worst")->real(), HUGE_VAL);
  EXPECT_EQ(*stored.field("seen")->date(), at(1'700'000'000));
  EXPECT_EQ(*stored.field("photo")->bytes(), (CloudValue::Bytes{0, 1, 254, 255}));
  EXPECT_EQ(stored.modificationDate(), device.clock->now());
  EXPECT_FALSE(stored.changeTag().empty());
}

TEST_F(CloudRecordStoreTest, RecordNamesNeverLeaveTheirTypeFolder) {
  // Some of these would lead out of the folder if used as paths, two differ only in case, and one
  // already looks percent-encoded. Each needs a file of its own.
  const std::vector<std::string> names = {"../../escape", "/etc/passwd", "Upper", "upper", "a%2Fb", "你好", ".", ".."};
  std::vector<CloudRecord> records;
  for (const auto& name : names) records.push_back(word(name, 1));
  const auto outcome = device.save(records);
  for (const auto& name : names) EXPECT_FALSE(outcome.records.at(name)) << name;

  // Walks the whole temporary folder, not just the shared one, to catch strays: taken literally,
  // `shared/chinese_table/../../escape` would land beside `shared`. The check also means that the
  // store may keep no .json files under `state-a`.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      EXPECT_EQ(entry.path().parent_path(), folder / "chinese_table") << entry.path();
    }
  }
  // Reading back the full set shows that no two names shared a file and that each came back
  // unchanged.
  std::set<std::string> read;
  for (const auto& record : device.all("chinese_table", 0)) read.insert(record.recordName());
  EXPECT_EQ(read, std::set<std::string>(names.begin(), names.end()));
}

TEST_F(CloudRecordStoreTest, RefusesInvalidTypesAndNames) {
  const std::vector<CloudRecord> invalid = {CloudRecord("../x", "n"), CloudRecord("", "n"),
                                            CloudRecord("chinese_table", ""),
                                            CloudRecord("chinese_table", std::string(201, 'a'))};
  const auto outcome = device.save(invalid);
  ASSERT_EQ(outcome.records.size(), 3u);  // two share the name "n"
  for (const auto& [name, error] : outcome.records) {
    ASSERT_TRUE(error) << name;
    EXPECT_EQ(error->code, CloudError::invalidArguments);
    EXPECT_EQ(error->domain, CloudError::kDomain);
  }
  // Taken as a path, the type `../x` under `shared` would have made this folder.
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(CloudRecordStoreTest, TellsWhetherItHoldsRecordsAndMakesARemovedFolderAgain) {
  // Turns the callback into a return value. The callback refers to `answer` on this frame, so the
  // lambda must wait for it before returning.
  const auto holds = [&](std::vector<CloudRecordStore::RecordKey> records) {
    std::promise<std::pair<bool, std::optional<CloudError>>> answer;
    device.store->holdsAny(std::move(records), [&](bool held, const std::optional<CloudError>& error) {
      answer.set_value({held, error});
    });
    return answer.get_future().get();
  };
  ASSERT_FALSE(device.save({word("kept", 1)}).error);
  // A file under the right name is not enough: half-written JSON does not count as a held record.
  std::ofstream(folder / "chinese_table" / "broken.json") << "{";
  EXPECT_EQ(holds({{"chinese_table", "other"}, {"chinese_table", "kept"}}).first, true);
  // The type is part of the key, so "kept" under another type is not found.
  EXPECT_EQ(holds({{"chinese_table", "other"}, {"chinese_table", "broken"}, {"english_table", "kept"}}).first, false);
  device.store->setUnavailable(CloudError::make(CloudError::networkUnavailable, "offline"));
  EXPECT_EQ(holds({{"chinese_table", "kept"}}).second->code, CloudError::networkUnavailable);
  device.store->setUnavailable(std::nullopt);

  // The result tells whether the call made the folder: false while it exists, true after the
  // removal, then false again.
  EXPECT_FALSE(device.store->makeFolderIfMissing());
  fs::remove_all(dir / "shared");
  // A missing folder counts as holding no records.
  EXPECT_EQ(holds({{"chinese_table", "kept"}}).first, false);
  EXPECT_TRUE(device.store->makeFolderIfMissing());
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_FALSE(device.store->makeFolderIfMissing());
}

TEST_F(CloudRecordStoreTest, PagesFollowTheModificationDateAndSkipForeignFiles) {
  Device paged{folder, dir / "state-b", at(1'800'000'000), 2};
  // Dates w0 to w4 one second apart, from 1'800'000'000 to 1'800'000'004.
  for (int i = 0; i < 5; ++i) {
    paged.save({word("w" + std::to_string(i), i)});
    paged.clock->advance(1s);
  }
  // Files the store did not write: a link to a file elsewhere, half a
  // record, and a record copied under another name.
  std::ofstream(dir / "secret.json")
      << R"({"recordType":"chinese_table","recordName":"secret","changeTag":"t","fields":{}})";
  fs::create_symlink(dir / "secret.json", folder / "chinese_table" / "secret.json");
  std::ofstream(folder / "chinese_table" / "half.json") << R"({"recordType":"chinese_table","recordN)";
  // The copy still names w1 inside, so its content and its file name disagree and it must not
  // appear as a second w1.
  fs::copy_file(folder / "chinese_table" / "w1.json", folder / "chinese_table" / "w9.json");

  // The bound is exclusive: w1, dated exactly 1'800'000'001, is left out, and the first page of
  // two holds w2 and w3.
  auto first = paged.page("chinese_table", 1'800'000'001);
  ASSERT_FALSE(first.error);
  ASSERT_EQ(first.records.size(), 2u);
  EXPECT_EQ(first.records[0].recordName(), "w2");
  EXPECT_EQ(first.records[1].recordName(), "w3");
  ASSERT_TRUE(first.cursor);

  // A record saved between two pages comes on a later page.
  paged.save({word("w0", 9)});
  std::vector<std::string> rest;
  // `all` starts a new query at the same bound and gathers its pages, w2 and w3, then w4 and w0.
  for (const auto& record : paged.all("chinese_table", 1'800'000'001)) rest.push_back(record.recordName());
  EXPECT_EQ(rest, (std::vector<std::string>{"w2", "w3", "w4", "w0"}));

  // A type that nothing was saved under is an error, not an empty page.
  const auto unknown = paged.page("english_table", 0);
  ASSERT_TRUE(unknown.error);
  EXPECT_EQ(unknown.error->code, CloudError::unknownItem);
}

TEST_F(CloudRecordStoreTest, DatesRecordsByWhenThisDeviceFirstSawThem) {
  // The other device's clock runs an hour behind.
  Device behind{folder, dir / "state-b", at(1'800'000'000 - 3600)};
  device.save({word("mine", 1)});
  device.clock->advance(10s);
  const std::int64_t lastLook = device.nowSeconds();
  // This look lets the device see "mine" before the bound used below, so that record stays out of
  // the later result.
  EXPECT_EQ(device.all("chinese_table", 0).size(), 1u);

  device.clock->advance(10s);
  behind.clock->advance(20s);
  behind.save({word("theirs", 2)});
  // A file-sync tool delivers a record late, with its old file time.
  const fs::path late = folder / "chinese_table" / "late.json";
  std::ofstream(late) << R"({"recordType":"chinese_table","recordName":"late","changeTag":"x1","fields":{}})";
  // Gives the file a time unrelated to either manual clock, so a store that dated records by file
  // time would fail below.
  fs::last_write_time(late, fs::file_time_type{});

  // Both records must carry 1'800'000'020, this device's time at this look. The other device's
  // clock reads 1'799'996'420, and by that date "theirs" would fall before `lastLook` and be
  // missed.
  const auto records = device.all("chinese_table", lastLook);
  std::set<std::string> names;
  for (const auto& record : records) {
    names.insert(record.recordName());
    EXPECT_EQ(record.modificationDate(), device.clock->now());
  }
  EXPECT_EQ(names, (std::set<std::string>{"theirs", "late"}));
  // Seen once, a version keeps its date.
  device.clock->advance(10s);
  // The bound is 1'800'000'020 and the clock reads 1'800'000'030. Dating the records afresh at
  // each look would bring them back here.
  EXPECT_TRUE(device.all("chinese_table", lastLook + 10).empty());
}

TEST_F(CloudRecordStoreTest, KeepNewerByRefusesOlderVersionsWithTheStoredCopy) {
  const CloudSaveOptions keepNewer{.keepNewerBy = "updated_at"};
  ASSERT_FALSE(device.save({word("w", 10, "new")}, keepNewer).records.at("w"));
  // An equal stamp is refused like an older one: against the stored 10, both 10 and 9 fail, and 11
  // passes below.
  for (const std::int64_t stamp : {10, 9}) {
    const auto outcome = device.save({word("w", stamp, "old")}, keepNewer);
    ASSERT_TRUE(outcome.records.at("w")) << stamp;
    EXPECT_EQ(outcome.records.at("w")->code, CloudError::serverRecordChanged);
    ASSERT_TRUE(outcome.records.at("w")->serverRecord);
    EXPECT_EQ(*outcome.records.at("w")->serverRecord->field("word")->string(), "new");
  }
  EXPECT_FALSE(device.save({word("w", 11, "newer")}, keepNewer).records.at("w"));
  // Without the option the last save wins.
  EXPECT_FALSE(device.save({word("w", 1, "last")}).records.at("w"));
  EXPECT_EQ(*device.all("chinese_table", 0).front().field("word")->string(), "last");
}

TEST_F(CloudRecordStoreTest, InjectedFaults) {
  // With both counts at 1, one save passes, the next fails and the one after passes again.
  device.store->failSaves(CloudError::make(CloudError::networkUnavailable, "offline"), 1, 1);
  EXPECT_FALSE(device.save({word("a", 1)}).error);
  const auto failed = device.save({word("b", 1)});
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->code, CloudError::networkUnavailable);
  // A save that fails as a whole reports no single record.
  EXPECT_TRUE(failed.records.empty());
  EXPECT_FALSE(device.save({word("b", 1)}).error);

  device.store->failRecordSave("c", CloudError::make(CloudError::permissionFailure, "no"));
  const auto partial = device.save({word("c", 1), word("d", 1)});
  // A fault on one record leaves the save as a whole without an error, and the other record is
  // still stored.
  EXPECT_FALSE(partial.error);
  EXPECT_EQ(partial.records.at("c")->code, CloudError::permissionFailure);
  EXPECT_FALSE(partial.records.at("d"));

  // The count lets one page through; the fault then hits a single page, and the third query
  // succeeds.
  device.store->failQueryPage("chinese_table", CloudError::make(CloudError::serviceUnavailable, "busy"), 1);
  EXPECT_FALSE(device.page("chinese_table", 0).error);
  EXPECT_EQ(device.page("chinese_table", 0).error->code, CloudError::serviceUnavailable);
  EXPECT_FALSE(device.page("chinese_table", 0).error);

  // Unlike the counted faults, this one lasts for every call until it is cleared.
  device.store->setUnavailable(CloudError::make(CloudError::notAuthenticated, "signed out"));
  EXPECT_EQ(device.page("chinese_table", 0).error->code, CloudError::notAuthenticated);
  EXPECT_EQ(device.save({word("e", 1)}).error->code, CloudError::notAuthenticated);
  device.store->clearFaults();
  EXPECT_FALSE(device.save({word("e", 1)}).error);
}

TEST_F(CloudRecordStoreTest, SlowAnswersWaitForTheClockAndLostOnesNeverCome) {
  // The delay runs on the manual clock: after 4 of the 5 seconds no answer may come, and the fifth
  // releases it.
  device.store->setResponseDelay(5s);
  std::promise<void> answered;
  device.store->save({word("slow", 1)}, {}, nullptr, [&](const std::optional<CloudError>&) { answered.set_value(); });
  auto future = answered.get_future();
  device.clock->advance(4s);
  // These 50 ms are real time, given to an answer that comes too early so that it can show itself.
  EXPECT_EQ(future.wait_for(50ms), std::future_status::timeout);
  device.clock->advance(1s);
  future.wait();

  device.store->setResponseDelay({});
  device.store->setLosesCompletions(true);
  std::promise<void> perRecord;
  bool completed = false;
  device.store->save(
      {word("lost", 1)}, {}, [&](const std::string&, const std::optional<CloudError>&) { perRecord.set_value(); },
      [&](const std::optional<CloudError>&) { completed = true; });
  // The per-record callback still comes while completions are lost, which shows that the save was
  // carried out.
  perRecord.get_future().wait();
  device.store->clearFaults();
  // The store's queue is serial: once this answers, the lost one is done.
  EXPECT_EQ(device.all("chinese_table", 0).size(), 2u);
  EXPECT_FALSE(completed);
}

}  // namespace
}  // namespace mivela
