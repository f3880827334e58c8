// The sync folder as the programs keep it: the folder the shared defaults
// name (else the default one), a record store per folder, and a change of
// folder after earlier cycles, also one noted before the engine kept the
// anchor's folder.

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "mivela/lexicon/LexiconSyncFolder.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/CloudRecordStore.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFolderTestEpoch = 1'800'000'000;

// The Chinese words whose records are in `folder`, as another device reads them.
std::set<std::string> chineseWordsIn(const fs::path& folder, const fs::path& state) {
  // The caller passes a state folder of its own for this reader, so that it shares only the
  // records with the store under test.
  auto store = CloudRecordStore::create({.folder = folder, .stateFolder = state});
  std::set<std::string> words;
  std::promise<void> done;
  // The cursor is ignored, so words beyond the first kMaximumResults records would be missing; the
  // test here needs just one.
  store->query(
      "chinese_table", CloudValue::Date{}, CloudRecordStore::kMaximumResults,
      [&](const std::string&, const CloudRecord* record, const std::optional<CloudError>&) {
        const auto* word = record ? record->field("word") : nullptr;
        if (word && word->string()) words.insert(*word->string());
      },
      [&](const std::optional<CloudQueryCursor>&, const std::optional<CloudError>&) { done.set_value(); });
  // The callbacks write to locals by reference, so the function must not return before the query
  // has completed.
  done.get_future().wait();
  return words;
}

TEST(LexiconSyncFolderTest, AnotherFolderGetsEveryRowAtTheNextCycle) {
  test::TempDir dir;
  test::LexiconFixture fixture(dir / "keyboard.db");
  auto clock = std::make_shared<ManualClock>(Clock::WallTime(std::chrono::seconds(kFolderTestEpoch)));
  MainQueue mainQueue(clock);
  auto defaults = UserDefaults::inMemory();
  defaults->set(iCloudSyncManager::kDatabaseInitializedKey, PropertyValue(true));
  defaults->set(iCloudSyncManager::kCloudSyncEnabledKey, PropertyValue(true));
  EXPECT_EQ(LexiconSyncFolder::current(*defaults),
            fs::absolute(CloudRecordStore::defaultFolder(iCloudSyncManager::kContainerIdentifier)));
  LexiconSyncFolder::choose(*defaults, dir / "old");
  EXPECT_EQ(LexiconSyncFolder::current(*defaults), dir / "old");

  PinyinRepository repository(PinyinRepositoryOptions{
      .databasePath = [&](bool) { return ResolvedDatabasePath{.path = fixture.path(), .copied = false}; },
      .clock = clock,
      .connectInBackground = false});
  repository.openDatabase(false);
  // This is a callable, not a store: call it anew when a store is needed, as the one it returns
  // depends on the folder chosen at that moment.
  const auto store = LexiconSyncFolder::recordStore(defaults, dir / "state");
  auto engine = iCloudSyncManager::create(
      {.store = store,
       .repository = &repository,
       .defaults = defaults,
       .clock = clock,
       .mainQueue = &mainQueue,
       .batchPause = Clock::Duration::zero()});
  // Runs one cycle and pumps the main queue until its result arrives. After thirty seconds without
  // one the optional stays empty, which fails the comparison with true just as a false result
  // does.
  const auto sync = [&] {
    std::optional<bool> pulled;
    engine->sync(true, std::nullopt, [&](bool result) { pulled = result; });
    mainQueue.pumpUntil([&] { return pulled.has_value(); }, std::chrono::seconds(30));
    return pulled;
  };

  // Dated 1'799'999'900, the row lies 100 seconds behind the anchor that the first cycle leaves. A
  // later cycle that went by the anchor alone would not send it again.
  fixture.addChinese({.word = "喵星来客", .pinyin = "miao xing lai ke", .frequency = 5,
                      .updatedAt = kFolderTestEpoch - 100});
  ASSERT_EQ(sync(), true);
  EXPECT_EQ(defaults->integerForKey(iCloudSyncManager::lastSyncKey), kFolderTestEpoch);
  EXPECT_EQ(defaults->stringForKey(iCloudSyncManager::kAnchorFolderKey), (dir / "old").string());
  EXPECT_EQ(store()->folder(), dir / "old");

  // An anchor kept before its folder was: choosing notes the folder in use.
  defaults->removeObject(iCloudSyncManager::kAnchorFolderKey);
  clock->advance(std::chrono::seconds(10));
  // The detour through ".." checks that the path is normalised: new/../new must read back as new.
  LexiconSyncFolder::choose(*defaults, dir / "new" / ".." / "new");
  EXPECT_EQ(defaults->stringForKey(iCloudSyncManager::kAnchorFolderKey), (dir / "old").string());
  EXPECT_EQ(LexiconSyncFolder::current(*defaults), dir / "new");
  // The anchor now belongs to the old folder while the current one is new; this difference has to
  // make the cycle send the old row again.
  ASSERT_EQ(sync(), true);
  EXPECT_EQ(store()->folder(), dir / "new") << "a store over the new folder";
  EXPECT_EQ(chineseWordsIn(dir / "new", dir / "reader"), std::set<std::string>{"喵星来客"})
      << "the row from before the anchor went to the new folder";
  EXPECT_EQ(defaults->stringForKey(iCloudSyncManager::kAnchorFolderKey), (dir / "new").string());
  // The engine was given plain pointers to the repository and the main queue, so its work is
  // finished and the queue emptied before these locals go away.
  engine->waitUntilIdle();
  mainQueue.pump();
}

}  // namespace
}  // namespace mivela
