/*
 * Drives a DatabaseBootstrap over real SQLite files in a temporary folder and checks the outcome:
 * migration to version 36, published progress, the stored "initialized" flag, and the repair of a
 * damaged file. The fixture supplies the user's file, the bundle's patch file, an in-memory
 * defaults store and a hand-moved clock. A test writes the user's file first, then makes the
 * bootstrap, starts it and settles it, because background work ends by posting to a main queue
 * that runs only when pumped. The last tests cover the search for the patch file in an app bundle
 * without running a bootstrap.
 */
#include "mivela/lexicon/DatabaseBootstrap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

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

// Time stands still here unless a test advances the clock, and main-queue work waits until the
// test pumps. A delayed change therefore needs both steps, the clock first and the pump second.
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
    // Lays out the newest schema and stamps it with the wanted version. A file marked below 35
    // must also lose user_unigram, or it would hold a table that its version number says it does
    // not have yet.
    test::RawDatabase user(userPath);
    test::layOutLatestAs(user, version);
    if (version < 35) user.exec("DROP TABLE user_unigram");
    if (withWords) {
      user.exec("INSERT INTO chinese_table (word, pinyin, frequency, updated_at) VALUES ('你好', 'ni hao', 70000, 1)");
    }
  }

  // `adjust` changes the options before the bootstrap is made.
  std::shared_ptr<DatabaseBootstrap> makeBootstrap(std::function<void(DatabaseBootstrapOptions&)> adjust = nullptr) {
    // The bootstrap keeps working with this repository, so a second call within one test would
    // destroy the repository that the first bootstrap was given. The path callbacks read the
    // fixture's fields when they are called, which lets a test change patchDatabase between two
    // starts.
    repository = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath =
            [this](bool forceCopy) {
              // A forced copy puts the bundle's file in place, as the programs' resolver does.
              if (!forceCopy || !repositoryPath || !patchDatabase) {
                return ResolvedDatabasePath{.path = repositoryPath, .copied = false};
              }
              fs::copy_file(*patchDatabase, *repositoryPath, fs::copy_options::overwrite_existing);
              return ResolvedDatabasePath{.path = repositoryPath, .copied = true};
            },
        .connectInBackground = false,
    });
    DatabaseBootstrapOptions options{
            .migrate =
                [this](const std::string& dbPath, const std::optional<std::string>& patch,
                       const DatabaseMigrator::Progress& progress) {
                  // Counts the run and records the repository's state before handing over to the
                  // real migrator, so the tests observe a true migration and not a simulated one.
                  ++migrations;
                  // The repository has let go of the file while it is migrated.
                  repositoryClosedDuringMigration =
                      !repository->isReady() && !repository->database()->isConnected();
                  migrator.migrate(dbPath, patch, progress);
                },
            .patchDatabasePath = [this] { return patchDatabase; },
            .defaults = defaults,
            .mainQueue = &mainQueue,
        };
    // Runs after the defaults are filled in and before the options are moved away, so a test can
    // replace any of them.
    if (adjust) adjust(options);
    return DatabaseBootstrap::create(*repository, std::move(options));
  }

  // Runs everything scheduled so far, as the main thread would.
  void settle(DatabaseBootstrap& bootstrap) {
    // The order matters: pumping first would miss whatever the background work posts afterwards,
    // and the test would read values that are not yet delivered.
    bootstrap.waitUntilIdle();
    mainQueue.pump();
  }

  // Declared first because the paths below are built from it, and so destroyed last, after the
  // repository that has files open inside it.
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
  // Both this count and the flag after it are written inside the migrate hook, so read them only
  // after settle() has waited for that work.
  int migrations = 0;
  bool repositoryClosedDuringMigration = false;
  // Several tests match log messages literally, so changing a message's wording in the bootstrap
  // breaks them.
  LogCapture log;
};

TEST_F(DatabaseBootstrapTest, UpgradesAnOlderFileAndPublishesItsProgress) {
  writeUserDatabase(34);
  auto bootstrap = makeBootstrap();
  // The expected values fit 0.05 + 0.9 × fraction: 0.5 gives 0.5 and 1.0 gives 0.95. The leading
  // 0.0 is the current value, delivered on subscribing.
  std::vector<double> progress;
  std::vector<bool> upgrading;
  auto progressSubscription = bootstrap->progress().subscribe([&](double value) { progress.push_back(value); });
  auto upgradingSubscription = bootstrap->isUpgrading().subscribe([&](bool value) { upgrading.push_back(value); });

  bootstrap->start();
  settle(*bootstrap);

  EXPECT_EQ(migrations, 1);
  EXPECT_TRUE(repositoryClosedDuringMigration);
  // Only V35 and V36 ran: their fractions 0.5 and 1.0 fill the bar to 0.95 before the end.
  EXPECT_THAT(progress, testing::ElementsAre(0.0, 0.05, testing::DoubleEq(0.5), testing::DoubleEq(0.95), 1.0));
  EXPECT_EQ(upgrading, (std::vector<bool>{false, true}));
  // Checks the 300 ms hold from both sides: still upgrading at 299 ms, idle one millisecond later.
  clock->advance(299ms);
  mainQueue.pump();
  EXPECT_TRUE(bootstrap->isUpgrading().get());
  clock->advance(1ms);
  mainQueue.pump();
  EXPECT_FALSE(bootstrap->isUpgrading().get());

  EXPECT_TRUE(repository->isReady());
  EXPECT_TRUE(repository->isHealthy());
  EXPECT_EQ(repository->database()->query("PRAGMA user_version").front().integer("user_version"), 36);
  EXPECT_TRUE(defaults->boolForKey("isDatabaseInitialized"));
  EXPECT_TRUE(log.contains("🔄 Database version (34) is older than latest (36), starting migration..."));
  EXPECT_TRUE(log.contains("📦 Running migrations with patch: " + patchPath.string()));
  EXPECT_TRUE(log.contains("✅ Database is ready and healthy."));

  // A second controller: the work is done and nothing is published.
  progress.clear();
  upgrading.clear();
  bootstrap->start();
  settle(*bootstrap);
  // A delayed reset of isUpgrading would only show once the clock has moved, so the clock is
  // advanced well past 300 ms before the lists are checked for emptiness.
  clock->advance(1s);
  mainQueue.pump();
  EXPECT_EQ(migrations, 1);
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(upgrading.empty());
  EXPECT_TRUE(log.contains("✅ Database setup already completed."));
}

// Even without a migration the health check has to run and store the flag, which is why the flag
// is expected although the migration count stays 0.
TEST_F(DatabaseBootstrapTest, ACurrentFileIsOnlyChecked) {
  writeUserDatabase(36);
  auto bootstrap = makeBootstrap();
  int changes = 0;
  auto subscription = bootstrap->progress().subscribe([&](double) { ++changes; });

  bootstrap->start();
  settle(*bootstrap);
  EXPECT_EQ(migrations, 0);
  EXPECT_EQ(changes, 1);  // the value on subscribing
  EXPECT_FALSE(bootstrap->isUpgrading().get());
  EXPECT_TRUE(defaults->boolForKey("isDatabaseInitialized"));
  EXPECT_TRUE(log.contains("✅ Database version is already latest (36), skipping migration cycle."));
}

TEST_F(DatabaseBootstrapTest, AFailedHealthCheckIsRetriedOnTheNextStart) {
  writeUserDatabase(34, /*withWords=*/false);
  // With no patch and no words in the file, the migration cannot supply any content, and the
  // health check has nothing to find.
  patchDatabase = std::nullopt;
  auto bootstrap = makeBootstrap();

  bootstrap->start();
  settle(*bootstrap);
  clock->advance(300ms);
  mainQueue.pump();
  EXPECT_TRUE(log.contains("⚠️ Could not locate patch database (keyboard.db) in any bundle."));
  EXPECT_TRUE(log.contains("❌ Database is not ready or health check failed."));
  // Looks for the object and not the bool, since a stored false and a missing key would both read
  // as false.
  EXPECT_FALSE(defaults->objectForKey("isDatabaseInitialized"));
  EXPECT_FALSE(bootstrap->isUpgrading().get());  // back to idle after a failed run
  EXPECT_EQ(migrations, 1);

  // The file now answers; the next controller's start checks everything again.
  {
    // The block ends the raw handle's life before the bootstrap starts again on the same file.
    test::RawDatabase user(userPath);
    user.exec("INSERT INTO chinese_table (word, pinyin) VALUES ('好', 'hao')");
  }
  patchDatabase = patchPath.string();
  bootstrap->start();
  settle(*bootstrap);
  EXPECT_EQ(migrations, 2);  // still at 34 without the patch: V35 was skipped and V36 waits for it
  EXPECT_TRUE(defaults->boolForKey("isDatabaseInitialized"));
  EXPECT_TRUE(repository->isHealthy());
}

TEST_F(DatabaseBootstrapTest, AFileThatFailsTheIntegrityCheckIsReplacedAfterTheStartWhileLookupsWait) {
  // Version 36 rules out a migration, which would want the patch path too and use up the one-time
  // gate set below before the repair began.
  writeUserDatabase(36);
  std::promise<void> replacing;
  std::promise<void> proceed;
  std::shared_future<void> proceeding = proceed.get_future().share();
  std::atomic<int> checks = 0;
  auto bootstrap = makeBootstrap([&](DatabaseBootstrapOptions& options) {
    // Reports damage whatever the file holds, so the test decides the verdict and can expect this
    // exact reason in the recovery report.
    options.verify = [&](const std::string&) {
      ++checks;
      return DatabaseCheck{DatabaseCheck::Condition::damaged, "failed its integrity check (page 7)"};
    };
    // Asked for first thing in the repair: it waits there until the test has
    // made a lookup.
    options.patchDatabasePath = [&, first = std::make_shared<std::atomic<bool>>(true)]() -> std::optional<std::string> {
      // Only the first call stops here, as a second set_value() on the same promise would throw.
      // The flag sits behind a shared_ptr so that the callback stays copyable and its copies share
      // one state.
      if (first->exchange(false)) {
        replacing.set_value();
        proceeding.wait();
      }
      return patchDatabase;
    };
  });
  std::vector<std::string> recoveries;
  bootstrap->setRecoveryHandler([&](const DatabaseRecoveryReport& report) { recoveries.push_back(report.reason); });

  bootstrap->start();
  bootstrap->waitUntilIdle();
  EXPECT_TRUE(repository->isReady()) << "the file that opens as the lexicon is served before its check";
  replacing.get_future().wait();
  // Needs its own thread, because the query blocks until the repair is over and this thread still
  // has to release it. Calling lookup.get() before proceed.set_value() would deadlock.
  auto lookup = std::async(std::launch::async, [&] {
    return repository->database()->query("SELECT word FROM chinese_table WHERE pinyin = 'dian nao'");
  });
  EXPECT_EQ(lookup.wait_for(100ms), std::future_status::timeout) << "a lookup during the repair waits";
  proceed.set_value();
  const auto rows = lookup.get();
  ASSERT_EQ(rows.size(), 1u) << "answered from the fresh copy, which the damaged file lacked";
  EXPECT_EQ(rows.front().text("word"), "电脑");

  // waitUntilIdle() came back while the check was still pending, so this separate wait is needed
  // before the repair's results are compared.
  bootstrap->waitUntilChecked();
  mainQueue.pump();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(recoveries, (std::vector<std::string>{"failed its integrity check (page 7)"}));
  // The fixture wrote this word with updated_at 1, so the condition looks for that learnt row and
  // not merely for the word.
  EXPECT_FALSE(repository->database()->query("SELECT 1 FROM chinese_table WHERE word = '你好' AND updated_at > 0").empty())
      << "the learnt word was carried over";
  EXPECT_TRUE(repository->isReady());
  // Another controller's start does not check again.
  bootstrap->start();
  bootstrap->waitUntilChecked();
  EXPECT_EQ(checks, 1);
}

// Without a repository path even a forced copy has no destination, so the resolver returns an
// empty path and the flag must stay unset.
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

// Each step adds a file without removing the earlier ones, so the results show precedence: B's
// file is passed over, A's is found once it exists, and the app's own resource then wins over A's.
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
  // A plain file where a folder is expected makes the listing fail. That has to end as a logged
  // error and an empty result, not as an exception.
  std::ofstream(app / "Contents/PlugIns") << "not a folder";
  LogCapture log;
  EXPECT_FALSE(DatabaseBootstrap::findPatchDatabase(Bundle(app), Logger("Bootstrap")));
  EXPECT_TRUE(log.contains("❌ Failed to search plugins directory: "));
}

}  // namespace
}  // namespace mivela
