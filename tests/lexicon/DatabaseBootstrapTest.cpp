#include "mivela/lexicon/DatabaseBootstrap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "MigrationTestDatabases.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DatabaseBootstrapTest : public ::testing::Test {
 protected:
  DatabaseBootstrapTest() {
    mainQueue.bindToCurrentThread();
    fs::create_directories(userPath.parent_path());
    fs::create_directories(patchPath.parent_path());
    test::RawDatabase patch(patchPath);
    test::writePatch(patch);
  }

  // The user's file at `version`, with or without a Chinese word.
  void writeUserDatabase(int version, bool withWords = true) {
    test::RawDatabase user(userPath);
    test::layOutLatestAs(user, version);
    if (version < 35) user.exec("DROP TABLE user_unigram");
    if (withWords) {
      user.exec("INSERT INTO chinese_table (word, pinyin, frequency, updated_at) VALUES ('你好', 'ni hao', 70000, 1)");
    }
  }

  std::shared_ptr<DatabaseBootstrap> makeBootstrap() {
    repository = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [this](bool) { return ResolvedDatabasePath{.path = repositoryPath, .copied = false}; },
        .connectInBackground = false,
    });
    return DatabaseBootstrap::create(
        *repository,
        DatabaseBootstrapOptions{
            .migrate =
                [this](const std::string& dbPath, const std::optional<std::string>& patch,
                       const DatabaseMigrator::Progress& progress) {
                  ++migrations;
                  // The repository has let go of the file while it is migrated.
                  repositoryClosedDuringMigration =
                      !repository->isReady() && !repository->database()->isConnected();
                  migrator.migrate(dbPath, patch, progress);
                },
            .patchDatabasePath = [this] { return patchDatabase; },
            .defaults = defaults,
            .mainQueue = &mainQueue,
        });
  }

  // Runs everything scheduled so far, as the main thread would.
  void settle(DatabaseBootstrap& bootstrap) {
    bootstrap.waitUntilIdle();
    mainQueue.pump();
  }

  test::TempDir dir;
  fs::path userPath = dir / "Database/keyboard.db";
  fs::path patchPath = dir / "bundle/keyboard.db";
  std::optional<std::string> repositoryPath = userPath.string();
  std::optional<std::string> patchDatabase = patchPath.string();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  MainQueue mainQueue{clock};
  std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
  DatabaseMigrator migrator;
  std::unique_ptr<PinyinRepository> repository;
  int migrations = 0;
  bool repositoryClosedDuringMigration = false;
  LogCapture log;
};

TEST_F(DatabaseBootstrapTest, UpgradesAnOlderFileAndPublishesItsProgress) {
  writeUserDatabase(34);
  auto bootstrap = makeBootstrap();
  std::vector<double> progress;
  std::vector<bool> upgrading;
  auto progressSubscription = bootstrap->progress().subscribe([&](double value) { progress.push_back(value); });
  auto upgradingSubscription = bootstrap->isUpgrading().subscribe([&](bool value) { upgrading.push_back(value); });

  bootstrap->start();
  settle(*bootstrap);

  EXPECT_EQ(migrations, 1);
  EXPECT_TRUE(repositoryClosedDuringMigration);
  // Only V35 ran: its fraction 1.0 fills the bar to 0.95 before the end.
  EXPECT_THAT(progress, testing::ElementsAre(0.0, 0.05, testing::DoubleEq(0.95), 1.0));
  EXPECT_EQ(upgrading, (std::vector<bool>{false, true}));
  clock->advance(299ms);
  mainQueue.pump();
  EXPECT_TRUE(bootstrap->isUpgrading().get());
  clock->advance(1ms);
  mainQueue.pump();
  EXPECT_FALSE(bootstrap->isUpgrading().get());

  EXPECT_TRUE(repository->isReady());
  EXPECT_TRUE(repository->isHealthy());
  EXPECT_EQ(repository->database()->query("PRAGMA user_version").front().integer("user_version"), 35);
  EXPECT_TRUE(defaults->boolForKey("isDatabaseInitialized"));
  EXPECT_TRUE(log.contains("🔄 Database version (34) is older than latest (35), starting migration..."));
  EXPECT_TRUE(log.contains("📦 Running migrations with patch: " + patchPath.string()));
  EXPECT_TRUE(log.contains("✅ Database is ready and healthy."));

  // A second controller: the work is done and nothing is published.
  progress.clear();
  upgrading.clear();
  bootstrap->start();
  settle(*bootstrap);
  clock->advance(1s);
  mainQueue.pump();
  EXPECT_EQ(migrations, 1);
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(upgrading.empty());
  EXPECT_TRUE(log.contains("✅ Database setup already completed."));
}

TEST_F(DatabaseBootstrapTest, ACurrentFileIsOnlyChecked) {
  writeUserDatabase(35);
  auto bootstrap = makeBootstrap();
  int changes = 0;
  auto subscription = bootstrap->progress().subscribe([&](double) { ++changes; });

  bootstrap->start();
  settle(*bootstrap);
  EXPECT_EQ(migrations, 0);
  EXPECT_EQ(changes, 1);  // the value on subscribing
  EXPECT_FALSE(bootstrap->isUpgrading().get());
  EXPECT_TRUE(defaults->boolForKey("isDatabaseInitialized"));
  EXPECT_TRUE(log.contains("✅ Database version is already latest (35), skipping migration cycle."));
}

TEST_F(DatabaseBootstrapTest, AFailedHealthCheckIsRetriedOnTheNextStart) {
  writeUserDatabase(34, /*withWords=*/false);
  patchDatabase = std::nullopt;
  auto bootstrap = makeBootstrap();

  bootstrap->start();
  settle(*bootstrap);
  clock->advance(300ms);
  mainQueue.pump();
  EXPECT_TRUE(log.contains("⚠️ Could not locate patch database (keyboard.db) in any bundle."));
  EXPECT_TRUE(log.contains("❌ Database is not ready or health check failed."));
  EXPECT_FALSE(defaults->objectForKey("isDatabaseInitialized"));
  EXPECT_FALSE(bootstrap->isUpgrading().get());  // back to idle after a failed run
  EXPECT_EQ(migrations, 1);

  // The file now answers; the next controller's start checks everything again.
  {
    test::RawDatabase user(userPath);
    user.exec("INSERT INTO chinese_table (word, pinyin) VALUES ('好', 'hao')");
  }
  patchDatabase = patchPath.string();
  bootstrap->start();
  settle(*bootstrap);
  EXPECT_EQ(migrations, 2);  // still at 34 without the patch: V35 was skipped
  EXPECT_TRUE(defaults->boolForKey("isDatabaseInitialized"));
  EXPECT_TRUE(repository->isHealthy());
}

TEST_F(DatabaseBootstrapTest, ARepositoryWithoutADatabaseIsNotReady) {
  // Neither a file of the user's nor the bundle's copy to type from.
  repositoryPath = std::nullopt;
  patchDatabase = std::nullopt;
  auto bootstrap = makeBootstrap();
  bootstrap->start();
  settle(*bootstrap);
  EXPECT_EQ(migrations, 0);
  EXPECT_TRUE(log.contains("❌ Database is not ready or health check failed."));
  EXPECT_FALSE(defaults->objectForKey("isDatabaseInitialized"));
}

TEST(DatabaseBootstrapPatchTest, SearchesOnlyTheFirstPluginBundle) {
  test::TempDir dir;
  const fs::path app = dir / "MivelaKeyboardMacOs.app";
  const fs::path plugins = app / "Contents/PlugIns";
  fs::create_directories(plugins / "A.appex");
  fs::create_directories(plugins / "B.appex");
  std::ofstream(plugins / "B.appex/keyboard.db") << "b";
  const Bundle bundle(app);
  const Logger logger("Bootstrap");
  EXPECT_FALSE(DatabaseBootstrap::findPatchDatabase(bundle, logger));

  fs::create_directories(plugins / "A.appex/Resources");
  std::ofstream(plugins / "A.appex/Resources/keyboard.db") << "a";
  EXPECT_EQ(DatabaseBootstrap::findPatchDatabase(bundle, logger), (plugins / "A.appex/Resources/keyboard.db").string());

  fs::create_directories(app / "Contents/Resources");
  std::ofstream(app / "Contents/Resources/keyboard.db") << "own";
  EXPECT_EQ(DatabaseBootstrap::findPatchDatabase(bundle, logger), (app / "Contents/Resources/keyboard.db").string());
}

TEST(DatabaseBootstrapPatchTest, AnUnreadablePluginsFolderCountsAsNotFound) {
  test::TempDir dir;
  const fs::path app = dir / "MivelaKeyboardMacOs.app";
  fs::create_directories(app / "Contents");
  std::ofstream(app / "Contents/PlugIns") << "not a folder";
  LogCapture log;
  EXPECT_FALSE(DatabaseBootstrap::findPatchDatabase(Bundle(app), Logger("Bootstrap")));
  EXPECT_TRUE(log.contains("❌ Failed to search plugins directory: "));
}

}  // namespace
}  // namespace mivela
