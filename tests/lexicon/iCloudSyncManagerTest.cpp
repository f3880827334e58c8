/*
 * Runs sync cycles of one or more simulated devices against a shared folder that plays the cloud
 * store, then checks what reached the folder, what is left in the local database and which anchor
 * was stored. A cycle pushes changed rows, pulls the other devices' records and, when all went
 * well, purges deleted rows and stores its start time as the anchor. Tests move each device's
 * clock by hand, inject store faults or delays, and pump until the completion or a log line shows
 * up. Log lines serve as synchronization points as well as expectations, so changing their wording
 * in the engine breaks tests here.
 */
#include <gtest/gtest.h>

#include "SyncTestSupport.h"
#include "mivela/lexicon/LexiconCloudSyncTrigger.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/Log.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A record type that was never pushed has no folder yet; it counts as 0 here, where
// directory_iterator would throw.
std::size_t filesIn(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class iCloudSyncManagerTest : public ::testing::Test {
 protected:
  // `count` Chinese words changed 5 s ago, every tenth one deleted.
  void addChangedWords(test::SyncDevice& on, int count) {
    for (int i = 0; i < count; ++i) {
      // With a count of 250 the deleted rows are i = 0, 10, ... 240, which makes 25; the failed
      // batch test expects that number of tombstones to survive.
      on.fixture.addChinese({.word = "词" + std::to_string(i),
                             .pinyin = "ci",
                             .updatedAt = on.now() - 5,
                             .isDeleted = i % 10 == 0 ? 1 : 0});
    }
  }

  // Waits until the store has answered everything asked of it so far.
  void storeRoundTrip(test::SyncDevice& on) {
    // The engine must be idle first, so that its requests are with the store before the extra
    // query joins them.
    on.engine->waitUntilIdle();
    std::promise<void> done;
    // The query's content does not matter, only that its answer arrives. The callback refers to
    // the local promise, so this function may not return before the wait below is over.
    on.store->query(
        "chinese_table", Clock::WallTime{}, 1, nullptr,
        [&](const std::optional<CloudQueryCursor>&, const std::optional<CloudError>&) { done.set_value(); });
    done.get_future().wait();
  }

  // Counts rows still marked as deleted. A successful cycle purges them, so 0 after a sync means
  // that the purge ran.
  std::int64_t tombstones(test::SyncDevice& on) {
    return on.count("SELECT COUNT(*) AS n FROM chinese_table WHERE is_deleted = 1");
  }

  // The order of these members matters: folder is built from dir, chineseRecords from folder, and
  // device from both paths. Destruction goes the other way, so the device is gone before the
  // directory.
  test::TempDir dir;
  fs::path folder = dir / "shared";
  fs::path chineseRecords = folder / "chinese_table";
  test::SyncDevice device{dir / "a", folder};
  LogCapture log;
};

// Each case fails a later check than the one before. The first has both switches off yet expects
// the database line, which pins the order; the first two use an age of 1000 s so that the throttle
// cannot be what refuses them.
TEST_F(iCloudSyncManagerTest, RefusesInOrderAndAtOnce) {
  struct Case {
    bool initialized;
    bool enabled;
    // Seconds from the stored anchor to now. With -50 the anchor is now + 50, in the future, and
    // since -50 < 300 it is throttled too.
    std::int64_t anchorAge;
    std::string line;
  };
  const std::vector<Case> cases = {
      {false, false, 1000, ">>> Database not initialized yet, skipping sync."},
      {true, false, 1000, ">>> isCloudSyncEnabled is OFF on this device, skipping sync."},
      {true, true, 299, ">>> Throttled: 299s since last sync (< 300s), skipping."},
      {true, true, -50, ">>> Throttled: -50s since last sync (< 300s), skipping."},  // clock set back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    device.defaults->set("isDatabaseInitialized", PropertyValue(c.initialized));
    device.defaults->set("isCloudSyncEnabled", PropertyValue(c.enabled));
    device.defaults->set(iCloudSyncManager::lastSyncKey, PropertyValue(device.now() - c.anchorAge));
    std::optional<bool> result;
    device.engine->sync(false, std::nullopt, [&](bool pulled) { result = pulled; });
    EXPECT_EQ(result, false);  // on the caller's thread, before sync returns
    EXPECT_TRUE(log.contains(c.line));
    // A refusal must not leave the engine marked as running, or later calls would be turned away
    // as already in progress.
    EXPECT_FALSE(device.engine->isSyncing());
  }
}

TEST_F(iCloudSyncManagerTest, AdmitsAfterThreeHundredSecondsOrWhenForced) {
  // A first cycle against a folder without record types: "unknown item" is
  // no failure, so it completes and stores its start as the anchor.
  device.defaults->set(iCloudSyncManager::lastSyncKey, PropertyValue(device.now() - 300));
  // Taken before the sync because the anchor is the cycle's start. A change made during the cycle
  // then still falls after the anchor or on it.
  const std::int64_t start = device.now();
  EXPECT_EQ(device.sync(false), true);
  EXPECT_TRUE(log.contains("returned code 11 (unknown item)"));
  EXPECT_EQ(device.anchor(), start);

  // The anchor has just been renewed, so the unforced call is throttled again while the forced one
  // gets past the age check.
  EXPECT_EQ(device.sync(false), false);
  EXPECT_EQ(device.sync(true), true);
  EXPECT_TRUE(log.contains(">>> SYNC START. Anchor: " + std::to_string(start) + ", Force: true, FullPull: true"));
}

TEST_F(iCloudSyncManagerTest, TheSettingsTriggerRunsAForcedFullCycleAndAlwaysAnswers) {
  LexiconCloudSyncTrigger trigger(*device.engine);
  // An anchor of this very moment would throttle an ordinary sync, so a completed cycle proves
  // that the trigger forces it.
  device.defaults->set(iCloudSyncManager::lastSyncKey, PropertyValue(device.now()));
  int answers = 0;
  trigger.sync(true, [&] { ++answers; });
  ASSERT_TRUE(device.pumpUntil([&] { return answers == 1; }));
  EXPECT_TRUE(log.contains(", Force: true, FullPull: true, Device: "));
  EXPECT_TRUE(log.contains(">>> SYNC CYCLE COMPLETED."));

  device.defaults->set("isCloudSyncEnabled", PropertyValue(false));
  // No pumping here: the refusal answers inside the call. The trigger's callback takes no result,
  // so its caller is told that the sync is over, not whether it pulled.
  trigger.sync(true, [&] { ++answers; });
  EXPECT_EQ(answers, 2);
}

TEST_F(iCloudSyncManagerTest, RefusesASecondSyncWhileOneRuns) {
  // The delay keeps the first cycle waiting for the store, long enough for the second call to meet
  // it.
  device.store->setResponseDelay(5s);
  std::optional<bool> first;
  device.engine->sync(true, std::nullopt, [&](bool pulled) { first = pulled; });
  ASSERT_TRUE(device.pumpUntil([&] { return log.contains(">>> SYNC START."); }));
  std::optional<bool> second;
  // This call is forced as well, which shows that force skips the throttle but not the check for a
  // running cycle.
  device.engine->sync(true, std::nullopt, [&](bool pulled) { second = pulled; });
  EXPECT_EQ(second, false);
  EXPECT_TRUE(log.contains(">>> Sync already in progress, skipping."));

  // Later requests get no delay, and moving the clock by 5 s makes the held answer due. Without
  // the reset each following request would need an advance of its own.
  device.store->setResponseDelay({});
  device.clock->advance(5s);
  ASSERT_TRUE(device.pumpUntil([&] { return first.has_value(); }));
  EXPECT_EQ(first, true);
}

TEST_F(iCloudSyncManagerTest, AChangeMadeWhileACycleRunsGoesWithTheNext) {
  device.fixture.addChinese({.word = "早", .pinyin = "zao", .updatedAt = device.now() - 5});
  device.store->setResponseDelay(5s);
  std::optional<bool> result;
  const std::int64_t start = device.now();
  device.engine->sync(true, std::nullopt, [&](bool pulled) { result = pulled; });
  // The push has read its rows; this change comes in the same second.
  ASSERT_TRUE(device.pumpUntil([&] { return log.contains("Pushing 1 records in batches..."); }));
  // Its updatedAt equals the cycle's start, which becomes the anchor. A push that took only rows
  // strictly newer than the anchor would lose this word for good.
  device.fixture.addChinese({.word = "晚", .pinyin = "wan", .updatedAt = device.now()});
  device.store->setResponseDelay({});
  device.clock->advance(5s);
  ASSERT_TRUE(device.pumpUntil([&] { return result.has_value(); }));
  EXPECT_EQ(device.anchor(), start);
  // Only the first word is in the store: the push works from the rows it read at its beginning.
  EXPECT_EQ(filesIn(chineseRecords), 1u);

  device.clock->advance(10s);
  EXPECT_EQ(device.sync(true), true);
  EXPECT_EQ(filesIn(chineseRecords), 2u);
}

TEST_F(iCloudSyncManagerTest, PushesBatchesOfAHundredWithAPauseBetween) {
  // A device of its own, made with a pause of 300 ms between batches; 250 rows give batches of
  // 100, 100 and 50.
  test::SyncDevice paced{dir / "p", folder, 0, 300ms};
  addChangedWords(paced, 250);
  std::optional<bool> result;
  // Waits for a line and for the work that logged it to be done.
  const auto logged = [&](const std::string& line) {
    const bool seen = paced.pumpUntil([&] { return log.contains(line); });
    // The log line can come before the pause's timer is set. Advancing the clock too early would
    // start the pause from the later time, and the exact steps below would no longer hold.
    paced.engine->waitUntilIdle();
    return seen;
  };
  paced.engine->sync(true, std::nullopt, [&](bool pulled) { result = pulled; });
  ASSERT_TRUE(logged(">>> Batch 1/3 pushed (all saved: true)."));
  EXPECT_TRUE(log.contains("Pushing 250 records in batches..."));
  // One millisecond short of the pause. The round trip gives a batch sent too early the time to
  // reach the folder, so the count of 100 below means that none was.
  paced.clock->advance(299ms);
  storeRoundTrip(paced);
  EXPECT_EQ(filesIn(chineseRecords), 100u);
  paced.clock->advance(1ms);
  ASSERT_TRUE(logged(">>> Batch 2/3 pushed (all saved: true)."));
  EXPECT_EQ(filesIn(chineseRecords), 200u);
  paced.clock->advance(300ms);
  ASSERT_TRUE(logged(">>> Batch 3/3 pushed (all saved: true)."));
  // Moves the clock once more so that a pause after the last batch cannot hold back the result.
  paced.clock->advance(300ms);
  ASSERT_TRUE(paced.pumpUntil([&] { return result.has_value(); }));
  // Deleted rows are pushed as records too, so the 25 tombstones are among the 250 files even
  // though the purge then removes them locally.
  EXPECT_EQ(filesIn(chineseRecords), 250u);
  EXPECT_EQ(tombstones(paced), 0);
}

TEST_F(iCloudSyncManagerTest, AFailedBatchLeavesPurgeAndAnchorWhileThePullRuns) {
  // Another device has a word for this one to pull.
  test::SyncDevice other{dir / "b", folder};
  other.repository->insertEnglishWord("remote");
  other.clock->advance(10s);
  ASSERT_EQ(other.sync(true), true);

  addChangedWords(device, 250);
  // Lets one save through and fails the next, so batch 1 lands and batch 2 is lost.
  device.store->failSaves(CloudError::make(CloudError::networkUnavailable, "lost"), 1, 1);
  device.clock->advance(10s);
  EXPECT_EQ(device.sync(true), true);  // the pull's result
  EXPECT_TRUE(log.contains(">>> PUSH Batch 2/3 FAILED. domain: com.mivela.cloudstore, code: 3, desc: lost"));
  EXPECT_FALSE(log.contains("Batch 3/3"));
  EXPECT_TRUE(log.contains(">>> PULL PHASE FAILED."));
  EXPECT_EQ(filesIn(chineseRecords), 100u);
  // All 25 are still there although the first batch was saved: the purge waits for a push without
  // failures, since a row removed too soon could never tell the store of its deletion.
  EXPECT_EQ(tombstones(device), 25);
  EXPECT_EQ(device.anchor(), 0);
  EXPECT_EQ(device.englishWords(), std::set<std::string>{"remote"});

  // The next cycle sends only what the store lacks, then purges.
  device.clock->advance(10s);
  EXPECT_EQ(device.sync(true), true);
  // 250 changed rows less the 100 already in the store leave 150, although no anchor was stored.
  EXPECT_TRUE(log.contains("Pushing 150 records in batches..."));
  EXPECT_EQ(filesIn(chineseRecords), 250u);
  EXPECT_EQ(tombstones(device), 0);
  EXPECT_GT(device.anchor(), 0);
}

TEST_F(iCloudSyncManagerTest, AFolderWithoutThisDevicesRowsGetsEveryRowUntilACycleSucceeds) {
  device.fixture.addChinese({.word = "早", .pinyin = "zao", .updatedAt = device.now() - 5});
  device.fixture.addChinese({.word = "晚", .pinyin = "wan", .updatedAt = device.now() - 5});
  ASSERT_EQ(device.sync(true), true);
  ASSERT_EQ(filesIn(chineseRecords), 2u);

  // The folder is emptied, then another device puts its own word there.
  fs::remove_all(chineseRecords);
  test::SyncDevice other{dir / "b", folder};
  // With this word the record type exists again, so the engine has to notice that its own rows are
  // missing and not merely that the folder is empty.
  other.repository->insertChineseWord("午", "wu");
  other.clock->advance(10s);
  ASSERT_EQ(other.sync(true), true);

  // The next cycle finds none of this device's rows and pushes them all,
  // but one of them fails: the cycle after it pushes every row again.
  device.store->failRecordSave(iCloudSyncManager::recordName("cn_晚_wan"),
                               CloudError::make(CloudError::permissionFailure, "no"));
  device.clock->advance(10s);
  // The call asks for no full pull, but the engine overrides that. It still returns true, because
  // the failed save does not count against the pull.
  EXPECT_EQ(device.sync(true, false), true);
  EXPECT_TRUE(log.contains(" holds none of this device's rows: pushing every row and pulling everything."));
  // The other device's 午 and this one's 早; 晚 was refused.
  EXPECT_EQ(filesIn(chineseRecords), 2u);
  EXPECT_EQ(device.defaults->stringForKey(iCloudSyncManager::kAnchorFolderKey), "");

  device.store->clearFaults();
  device.clock->advance(10s);
  EXPECT_EQ(device.sync(true, false), true);
  EXPECT_TRUE(log.contains(" still lacks this device's rows: pushing every row and pulling everything."));
  EXPECT_EQ(filesIn(chineseRecords), 3u);
  // The folder is remembered along with the anchor only once every row went through, which is what
  // lets the following cycle be incremental.
  EXPECT_EQ(device.defaults->stringForKey(iCloudSyncManager::kAnchorFolderKey), folder.string());

  // Then the cycles are ordinary ones again.
  device.clock->advance(10s);
  const auto anchor = device.anchor();
  EXPECT_EQ(device.sync(true, false), true);
  EXPECT_TRUE(log.contains(">>> SYNC START. Anchor: " + std::to_string(anchor) + ", Force: true, FullPull: false"));
}

TEST_F(iCloudSyncManagerTest, ADeletionTheStoreRefusesStaysMarked) {
  device.fixture.addChinese({.word = "删", .pinyin = "shan", .updatedAt = device.now() - 5, .isDeleted = 1});
  device.fixture.addChinese({.word = "留", .pinyin = "liu", .updatedAt = device.now() - 5, .isDeleted = 1});
  const auto refused = iCloudSyncManager::recordName("cn_删_shan");
  device.store->failRecordSave(refused, CloudError::make(CloudError::permissionFailure, "no"));
  EXPECT_EQ(device.sync(true), true);
  EXPECT_TRUE(log.contains(">>> PUSH record FAILED. domain: com.mivela.cloudstore, code: 10, desc: no"));
  // Both stay marked, also the one the store accepted: a single refused record holds back the
  // purge and the anchor for the whole cycle.
  EXPECT_EQ(tombstones(device), 2);
  EXPECT_EQ(device.anchor(), 0);

  device.store->clearFaults();
  device.clock->advance(10s);
  EXPECT_EQ(device.sync(true), true);
  EXPECT_EQ(tombstones(device), 0);
}

TEST_F(iCloudSyncManagerTest, AWatchdogEndsACycleWhoseAnswersAreLost) {
  // The store's answers never arrive, so nothing but the watchdog can end this cycle.
  device.store->setLosesCompletions(true);
  std::optional<bool> result;
  device.engine->sync(true, std::nullopt, [&](bool pulled) { result = pulled; });
  ASSERT_TRUE(device.pumpUntil([&] { return log.contains(">>> SYNC START."); }));
  // The limit is 120 s: after 119 s the cycle must still be running, and one more second ends it
  // with false.
  device.clock->advance(119s);
  device.engine->waitUntilIdle();
  EXPECT_TRUE(device.engine->isSyncing());
  device.clock->advance(1s);
  ASSERT_TRUE(device.pumpUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result, false);
  EXPECT_FALSE(device.engine->isSyncing());
  EXPECT_EQ(device.anchor(), 0);

  device.store->setLosesCompletions(false);
  // The watchdog has also released the running state, so a new cycle is admitted and completes.
  EXPECT_EQ(device.sync(true), true);
}

TEST_F(iCloudSyncManagerTest, APullFailureEndsTheCycleBeforeTheLinks) {
  test::SyncDevice other{dir / "b", folder};
  const auto cn = other.repository->insertChineseWord("你好", "ni hao");
  const auto en = other.repository->insertEnglishWord("hello");
  other.repository->upsertMapping(cn, en);
  other.clock->advance(10s);
  ASSERT_EQ(other.sync(true), true);

  // The fault hits one query only: the second sync below succeeds without clearing it.
  device.store->failQueryPage("english_table", CloudError::make(CloudError::serviceUnavailable, "busy"));
  device.clock->advance(20s);
  EXPECT_EQ(device.sync(true), false);
  EXPECT_TRUE(log.contains(">>> PULL failed for english_table. domain: com.mivela.cloudstore, code: 6, desc: busy"));
  // A link needs both of its words, so links are not pulled once a word table has failed. With the
  // anchor left at 0, the next cycle fetches everything again.
  EXPECT_TRUE(device.mappings().empty());
  EXPECT_EQ(device.anchor(), 0);
  EXPECT_EQ(device.sync(true), true);
  EXPECT_EQ(device.mappings(), std::set<std::string>{"你好=hello"});
}

TEST_F(iCloudSyncManagerTest, ARecordThatFailsToApplyComesAgain) {
  test::SyncDevice other{dir / "b", folder};
  other.repository->insertChineseWord("坏", "huai");
  other.repository->insertChineseWord("好", "hao");
  other.clock->advance(10s);
  ASSERT_EQ(other.sync(true), true);

  // The trigger makes SQLite reject one word, so the store delivers both records and the failure
  // lies in the local write.
  device.fixture.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON chinese_table WHEN NEW.word = '坏' BEGIN SELECT RAISE(ABORT, 'no'); END");
  device.clock->advance(20s);
  EXPECT_EQ(device.sync(true, false), false);
  EXPECT_TRUE(log.contains(">>> APPLY failed for chinese_table record " + iCloudSyncManager::recordName("cn_坏_huai")));
  EXPECT_EQ(device.anchor(), 0);
  // One record that cannot be written does not stop or undo the others of its table.
  EXPECT_EQ(device.count("SELECT COUNT(*) AS n FROM chinese_table WHERE word = '好'"), 1);

  device.fixture.exec("DROP TRIGGER refuse");
  // This pull is incremental too. Had the failed cycle stored an anchor, the record, older than
  // that anchor, could have been skipped.
  EXPECT_EQ(device.sync(true, false), true);
  EXPECT_EQ(device.count("SELECT COUNT(*) AS n FROM chinese_table WHERE word = '坏'"), 1);
}

TEST_F(iCloudSyncManagerTest, PushRecordNowAcceptsOnlyTheUserTables) {
  // Optional, so that a callback that was never called differs from one that answered false.
  // Nothing is pumped before the check, so the refusals must come within the calls.
  std::vector<std::optional<bool>> results(3);
  device.engine->pushRecordNow("user_unigram", 1, [&](bool pushed) { results[0] = pushed; });
  // The whole string has to match a table name; a valid name with more text behind it is refused.
  // The count further down would fail if the text had been run as SQL.
  device.engine->pushRecordNow("chinese_table; DROP TABLE chinese_table", 1, [&](bool pushed) { results[1] = pushed; });
  device.defaults->set("isCloudSyncEnabled", PropertyValue(false));
  device.engine->pushRecordNow("chinese_table", 1, [&](bool pushed) { results[2] = pushed; });
  for (const auto& result : results) EXPECT_EQ(result, false);
  EXPECT_FALSE(log.contains(">>> Pushing single"));
  EXPECT_EQ(device.count("SELECT COUNT(*) AS n FROM chinese_table"), 0);

  // A learning row goes by its English word's id.
  device.defaults->set("isCloudSyncEnabled", PropertyValue(true));
  const auto cn = device.repository->insertChineseWord("你好", "ni hao");
  const auto en = device.repository->insertEnglishWord("hello");
  device.repository->upsertLearningRecord(cn, en);
  std::optional<bool> pushed;
  device.engine->pushRecordNow("learning_table", en, [&](bool ok) { pushed = ok; });
  ASSERT_TRUE(device.pumpUntil([&] { return pushed.has_value(); }));
  EXPECT_EQ(pushed, true);
  // The record is in the folder although no sync cycle has run in this test.
  EXPECT_EQ(filesIn(folder / "learning_table"), 1u);
}

}  // namespace
}  // namespace mivela
