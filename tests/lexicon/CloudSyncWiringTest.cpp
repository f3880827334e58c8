// The cloud sync as the programs wire it: the repository and sync engine the
// programs build (ProcessLexicon) and a settings model, in a program of their
// own (the sync wiring helper) over a container and a record folder of the
// test's; and what that builder refuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mivela/core/AppGroupsManager.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/ProcessLexicon.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/CloudRecordStore.h"
#include "mivela/platform/UserDefaults.h"
#include "platform/ChildProcess.h"
#include "support/BuildLocations.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

class CloudSyncWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "scratch" / "run");
    fs::permissions(dir / "scratch" / "run", fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_TRUE(defaults);
    defaults->set(iCloudSyncManager::kStoreFolderKey, PropertyValue((dir / "records").string()));
    defaults->set(iCloudSyncManager::kDatabaseInitializedKey, PropertyValue(true));
    defaults->synchronize();
  }

  // Runs the helper to its end; its report, the last line that starts with
  // `reportPrefix` (log lines come before it).
  std::string run(std::vector<std::string> arguments, const std::string& reportPrefix) {
    arguments.insert(arguments.begin(), {MIVELA_SYNC_WIRING_HELPER, (dir / "container").string(),
                                         (dir / "scratch").string()});
    test::ChildProcess helper(arguments);
    std::string report;
    while (auto line = helper.readLine(std::chrono::seconds(30))) {
      if (line->starts_with(reportPrefix)) report = *line;
    }
    EXPECT_EQ(helper.wait(), 0);
    return report;
  }

  // The records of `recordType` in the shared record folder, as another
  // device would pull them.
  std::vector<CloudRecord> recordsInFolder(const std::string& recordType) {
    auto store = CloudRecordStore::create({.folder = dir / "records", .stateFolder = dir / "reader-state"});
    std::vector<CloudRecord> records;
    std::promise<void> done;
    store->query(
        recordType, CloudValue::Date{}, CloudRecordStore::kMaximumResults,
        [&](const std::string&, const CloudRecord* record, const std::optional<CloudError>&) {
          if (record) records.push_back(*record);
        },
        [&](const std::optional<CloudQueryCursor>&, const std::optional<CloudError>&) { done.set_value(); });
    done.get_future().wait();
    return records;
  }

  std::int64_t count(const std::string& sql) {
    return fixture.database().query(sql).front().integer("n").value_or(-1);
  }

  test::TempDir dir;
  test::LexiconFixture fixture{dir / "container" / "Database" / "keyboard.db"};
  std::shared_ptr<UserDefaults> defaults = UserDefaults::open(
      dir / "container" / "Library" / "Preferences" / (std::string(SharedUserDefaults::kSuiteName) + ".sqlite"));
};

TEST_F(CloudSyncWiringTest, ADeletionWithSyncOnReachesTheRecordFolderBeforeTheRowGoes) {
  fixture.addChinese({.word = "你好", .pinyin = "ni hao", .updatedAt = 5});
  fixture.addChinese({.word = "世界", .pinyin = "shi jie", .updatedAt = 5});
  defaults->set(KeyboardSettingsKeys::isCloudSyncEnabled, PropertyValue(true));
  defaults->synchronize();

  EXPECT_EQ(run({"delete-chinese", "你好"}, "deleted "), "deleted true");

  const auto records = recordsInFolder("chinese_table");
  ASSERT_EQ(records.size(), 1u) << "only the deleted word is pushed at once";
  ASSERT_TRUE(records[0].field("word"));
  EXPECT_EQ(*records[0].field("word")->string(), "你好");
  ASSERT_TRUE(records[0].field("is_deleted"));
  EXPECT_EQ(records[0].field("is_deleted")->integer(), 1);
  // Pushed, so purged here; the other word is untouched.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chinese_table WHERE word = '你好'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chinese_table WHERE word = '世界' AND is_deleted = 0"), 1);
}

TEST_F(CloudSyncWiringTest, ADeletionWithSyncOffIsPhysicalAndPushesNothing) {
  fixture.addChinese({.word = "你好", .pinyin = "ni hao", .updatedAt = 5});

  EXPECT_EQ(run({"delete-chinese", "你好"}, "deleted "), "deleted true");

  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chinese_table"), 0);
  EXPECT_TRUE(recordsInFolder("chinese_table").empty());
}

TEST_F(CloudSyncWiringTest, SwitchingSyncOnInTheSettingsSyncsWithTheConfiguredFolder) {
  fixture.addChinese({.word = "你好", .pinyin = "ni hao", .updatedAt = 5});

  const std::string reply = run({"switch-sync-on"}, "synced ");

  const auto records = recordsInFolder("chinese_table");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(*records[0].field("word")->string(), "你好");
  // The cycle completed: the settings model shows the anchor it stored.
  const std::int64_t anchor = defaults->integerForKey(iCloudSyncManager::lastSyncKey);
  EXPECT_GT(anchor, 0);
  EXPECT_EQ(reply, "synced " + std::to_string(anchor));
  EXPECT_TRUE(defaults->boolForKey(KeyboardSettingsKeys::isCloudSyncEnabled));
  // The configured folder was used, not the default one.
  EXPECT_FALSE(fs::exists(dir / "scratch" / "data" / "mivela" / iCloudSyncManager::kContainerIdentifier));
}

TEST(ProcessLexiconTest, EachMissingServiceIsRefusedBeforeAnythingIsBuilt) {
  test::TempDir dir;
  AppGroupsManager appGroups({.containerPath = dir.path() / "group", .applicationSupportPath = dir.path() / "support"});
  MainQueue mainQueue;
  const ProcessLexiconServices whole{
      .appGroups = &appGroups, .defaults = UserDefaults::inMemory(), .mainQueue = &mainQueue};
  PinyinRepository repository(PinyinRepositoryOptions{.connectInBackground = false});
  const struct {
    const char* missing;
    ProcessLexiconServices services;
  } cases[] = {
      {"App Group folders", {.appGroups = nullptr, .defaults = whole.defaults, .mainQueue = whole.mainQueue}},
      {"defaults", {.appGroups = whole.appGroups, .defaults = nullptr, .mainQueue = whole.mainQueue}},
      {"main queue", {.appGroups = whole.appGroups, .defaults = whole.defaults, .mainQueue = nullptr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    EXPECT_THROW(makeProcessLexicon(c.services), std::invalid_argument);
    EXPECT_THROW(makeProcessDatabaseBootstrap(repository, c.services), std::invalid_argument);
  }
  // Nothing was resolved: no database was seeded into the container.
  EXPECT_FALSE(fs::exists(dir.path() / "group" / "Database" / "keyboard.db"));
}

}  // namespace
}  // namespace mivela
