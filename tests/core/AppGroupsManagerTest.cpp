/*
 * Checks where the keyboard's database is kept, when it is seeded from a bundled copy and what
 * happens to the file it replaces. The fixture builds a container and a seed folder in a temporary
 * directory, and the manager reaches them through its options. Creating a manager already prepares
 * folders and clears leftovers, so tests that care about either set up their files or log capture
 * first. The last test covers the lookup that finds a resource in the host bundle or in the input
 * method embedded in it.
 */
#include "mivela/core/AppGroupsManager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "mivela/core/EmbeddedResources.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Replaces any existing content. The temporary stream closes at the end of the statement, so the
// text is on disk when the function returns.
void writeFile(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string, so existence needs a check of its own.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts records, not occurrences: each comparison adds 0 or 1.
std::size_t countContaining(const LogCapture& capture, std::string_view text) {
  std::size_t count = 0;
  for (const auto& record : capture.records()) count += record.message.find(text) != std::string::npos;
  return count;
}

// A container with a seed folder standing in for the bundle's resources.
class AppGroupsManagerTest : public ::testing::Test {
 protected:
  AppGroupsManagerTest() { writeFile(seeds() / "keyboard.db", "seed rows"); }

  fs::path container() const { return dir_ / "group"; }
  fs::path seeds() const { return dir_ / "seeds"; }
  fs::path database() const { return container() / "Database" / "keyboard.db"; }

  AppGroupsManager makeManager() {
    // The callback captures the fixture, so a manager must not outlive the test that made it.
    return AppGroupsManager(AppGroupsManagerOptions{
        .containerPath = container(),
        .applicationSupportPath = dir_ / "support",
        .resourceLookup =
            [this](std::string_view name) -> std::optional<std::string> {
          // Failed lookups are recorded too. Nothing locks this vector, so the test with several
          // threads needs the manager to run its lookups one at a time.
          lookedUp_.emplace_back(name);
          const fs::path path = seeds() / fs::path(name);
          if (!fs::exists(path)) return std::nullopt;
          return path.string();
        },
        .clock = clock_,
    });
  }

  TempDir dir_;
  // No test moves this clock, so two events in one test fall in the same second and their
  // time-stamped names collide.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::vector<std::string> lookedUp_;
};

TEST_F(AppGroupsManagerTest, UsesTheContainerAndPreparesItsFolders) {
  // Capturing starts before the manager exists because its construction already creates and logs
  // the folders.
  LogCapture capture;
  auto manager = makeManager();
  EXPECT_TRUE(fs::is_directory(container() / "Cache"));
  EXPECT_TRUE(fs::is_directory(container() / "Database"));
  EXPECT_TRUE(capture.contains("MivelaKeyboard: 📁 [Storage] Directory ready: " + (container() / "Database").string()));

  // Construction may log this line as well, so the check is on the increase: two calls must add
  // exactly two records.
  const auto before = countContaining(capture, "[Storage] Using AppGroup Container: " + container().string());
  EXPECT_EQ(manager.storageBaseURL(), container());
  EXPECT_EQ(manager.storageBaseURL(), container());
  EXPECT_EQ(countContaining(capture, "[Storage] Using AppGroup Container: "), before + 2);
}

TEST_F(AppGroupsManagerTest, FallsBackToApplicationSupportWithoutAContainer) {
  LogCapture capture;
  // Leaving out containerPath is what selects the fallback.
  AppGroupsManager manager(AppGroupsManagerOptions{.applicationSupportPath = dir_ / "support"});
  const fs::path fallback = dir_ / "support" / "MivelaIM";
  EXPECT_EQ(manager.storageBaseURL(), fallback);
  EXPECT_TRUE(fs::is_directory(fallback / "Cache"));
  EXPECT_TRUE(fs::is_directory(fallback / "Database"));
  EXPECT_TRUE(capture.contains("MivelaKeyboard: ✅ [Storage] Created Application Support directory"));
  EXPECT_TRUE(capture.contains("MivelaKeyboard: 📂 [Storage] Using Local Path: " + fallback.string()));
}

TEST_F(AppGroupsManagerTest, SeedsAMissingDatabaseOnceThenAnswersFromTheCache) {
  auto manager = makeManager();
  const auto first = manager.databasePath("keyboard.db");
  EXPECT_EQ(first.path, database().string());
  EXPECT_TRUE(first.copied);
  EXPECT_EQ(readFile(database()), "seed rows");
  EXPECT_EQ(lookedUp_, std::vector<std::string>{"keyboard.db"});

  // Changing the content makes a second seeding visible, as it would bring back "seed rows".
  writeFile(database(), "user rows");
  LogCapture capture;
  const auto second = manager.databasePath("keyboard.db");
  EXPECT_EQ(second.path, database().string());
  EXPECT_FALSE(second.copied);
  EXPECT_EQ(readFile(database()), "user rows");
  EXPECT_TRUE(capture.records().empty());
  EXPECT_EQ(lookedUp_.size(), 1u);
}

// "a.db.db" is looked up as "a.db", yet the copy keeps the full requested name. With an explicit
// resource name the two are independent: "patch.db" is read and "other.db" is written.
TEST_F(AppGroupsManagerTest, ResourceNameDropsEveryDbExtensionUnlessGiven) {
  writeFile(seeds() / "a.db", "a");
  writeFile(seeds() / "patch.db", "patch");
  auto manager = makeManager();
  EXPECT_TRUE(manager.databasePath("a.db.db").copied);
  EXPECT_TRUE(manager.databasePath("other.db", "patch").copied);
  EXPECT_EQ(lookedUp_, (std::vector<std::string>{"a.db", "patch.db"}));
  EXPECT_EQ(readFile(container() / "Database" / "a.db.db"), "a");
  EXPECT_EQ(readFile(container() / "Database" / "other.db"), "patch");
}

TEST_F(AppGroupsManagerTest, ForceCopyReplacesAHealthyDatabaseAndItsLogFiles) {
  auto manager = makeManager();
  writeFile(database(), "user rows");
  writeFile(database().string() + "-wal", "wal");
  writeFile(database().string() + "-shm", "shm");
  const auto result = manager.databasePath("keyboard.db", "keyboard", true);
  EXPECT_EQ(result.path, database().string());
  EXPECT_TRUE(result.copied);
  EXPECT_EQ(readFile(database()), "seed rows");
  // The -wal and -shm files belong to the old database. Left in place, SQLite could take them for
  // the new file's own.
  EXPECT_FALSE(fs::exists(database().string() + "-wal"));
  EXPECT_FALSE(fs::exists(database().string() + "-shm"));
}

TEST_F(AppGroupsManagerTest, UnwritableDatabaseIsMovedAsideWithItsLogThenReseeded) {
  auto manager = makeManager();
  writeFile(database(), "user rows");
  writeFile(database().string() + "-wal", "user wal");
  // Taking away the owner's write permission is what makes the manager treat the file as unusable.
  fs::permissions(database(), fs::perms::owner_read | fs::perms::group_read);
  LogCapture capture;

  const auto result = manager.databasePath("keyboard.db");
  EXPECT_EQ(result.path, database().string());
  EXPECT_TRUE(result.copied);
  EXPECT_TRUE(capture.contains("⚠️ [AppGroupsManager] 数据库文件不可写，尝试重新处理"));
  EXPECT_EQ(readFile(database()), "seed rows");
  EXPECT_NE(fs::status(database()).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_FALSE(fs::exists(database().string() + "-wal"));

  const std::string aside = database().string() + ".unwritable-20270115-080000";
  EXPECT_EQ(readFile(aside), "user rows");
  // The log moves under the same new name as its database, because rows not yet checkpointed exist
  // only there.
  EXPECT_EQ(readFile(aside + "-wal"), "user wal");

  // A second unwritable file in the same second gets a name of its own.
  fs::permissions(database(), fs::perms::owner_read);
  // The path was already answered once, but the file is examined again. The plain time-stamped
  // name is taken, so "-1" is added, and the file moved there is the copy seeded a moment ago.
  EXPECT_TRUE(manager.databasePath("keyboard.db").copied);
  EXPECT_EQ(readFile(aside + "-1"), "seed rows");
  EXPECT_EQ(readFile(aside), "user rows");
}

TEST_F(AppGroupsManagerTest, MissingSeedLeavesAnUnwritableFileUntouchedAndGivesNoPath) {
  auto manager = makeManager();
  fs::remove(seeds() / "keyboard.db");
  writeFile(database(), "user rows");
  fs::permissions(database(), fs::perms::owner_read);
  LogCapture capture;
  const auto result = manager.databasePath("keyboard.db");
  EXPECT_EQ(result.path, std::nullopt);
  EXPECT_FALSE(result.copied);
  EXPECT_TRUE(capture.contains("❌ [AppGroupsManager] 找不到 Bundle 资源: keyboard.db"));
  EXPECT_EQ(readFile(database()), "user rows");
  // Exactly one entry means that nothing was moved aside and no partial copy was left: the seed
  // must be found before the old file is touched.
  EXPECT_EQ(std::distance(fs::directory_iterator(container() / "Database"), fs::directory_iterator()), 1);
}

TEST_F(AppGroupsManagerTest, ReadOnlySeedStillGivesAWritableCopy) {
  // A copy that inherited this mode would count as unwritable on the next call and be moved aside.
  fs::permissions(seeds() / "keyboard.db", fs::perms::owner_read | fs::perms::others_read);
  auto manager = makeManager();
  const auto result = manager.databasePath("keyboard.db");
  ASSERT_TRUE(result.path);
  EXPECT_NE(fs::status(database()).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(AppGroupsManagerTest, ConcurrentCallersSeedOnceAndAgreeOnThePath) {
  auto manager = makeManager();
  std::atomic<int> copies{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      const auto result = manager.databasePath("keyboard.db");
      EXPECT_EQ(result.path, database().string());
      // Each true adds 1, so the sum is the number of callers that were told they had seeded the
      // file.
      copies += result.copied;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(copies, 1);
}

// A seed copy its process did not finish (ended while copying) is removed
// by the next start; one whose process still runs is that process's.
TEST_F(AppGroupsManagerTest, AStartRemovesTheSeedCopiesOfProcessesThatHaveEnded) {
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  // The child leaves through _exit so that it does not run the test program's exit handlers or
  // flush its copied buffers.
  if (ended == 0) ::_exit(0);
  // Reaping matters: until it is waited for, an ended child stays a zombie and its process id
  // still counts as existing.
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  // A shared_ptr holding null still runs its deleter, so the paused child is killed and reaped
  // however the test ends.
  const std::shared_ptr<void> endRunning(nullptr, [running](void*) {
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
  });
  const fs::path folder = container() / "Database";
  const fs::path endedCopy = folder / ("keyboard.db.seeding-" + std::to_string(ended));
  const fs::path runningCopy = folder / ("keyboard.db.seeding-" + std::to_string(running));
  // The settings application stages its seed under a name of its own.
  const fs::path endedHostCopy = folder / (".keyboard.db.seed-" + std::to_string(ended));
  const fs::path runningHostCopy = folder / (".keyboard.db.seed-" + std::to_string(running));
  // Neither of these names may be matched: this one has no process id after the marker, and the
  // next has an ended id behind a different marker.
  const fs::path notACopy = folder / "keyboard.db.seeding-notes";
  const fs::path notACopyEither = folder / ("keyboard.db.replaced-" + std::to_string(ended));
  for (const auto& path : {endedCopy, runningCopy, endedHostCopy, runningHostCopy, notACopy, notACopyEither}) {
    writeFile(path, "72 MB of 119");
  }

  // The leftovers must be in place by now, since the cleanup happens while the manager is created.
  auto manager = makeManager();
  EXPECT_FALSE(fs::exists(endedCopy));
  EXPECT_FALSE(fs::exists(endedHostCopy));
  EXPECT_TRUE(fs::exists(runningCopy));
  EXPECT_TRUE(fs::exists(runningHostCopy));
  EXPECT_TRUE(fs::exists(notACopy));
  EXPECT_TRUE(fs::exists(notACopyEither));
}

TEST(EmbeddedResources, PrefersTheMainBundleThenTheEmbeddedInputMethod) {
  TempDir dir;
  const fs::path host = dir / "mivelakeyboard.app";
  const fs::path ime = host / kEmbeddedInputMethodResources;
  // icon.json exists in both places and shows the precedence, while keyboard.db exists only in the
  // embedded input method and shows the fallback.
  writeFile(host / "Contents" / "Resources" / "icon.json", "{}");
  writeFile(ime / "keyboard.db", "seed");
  writeFile(ime / "icon.json", "{}");
  // Resources may be folders too, and the lookup has to find them in the same way.
  fs::create_directories(ime / "kokoro-int8-multi-lang-v1_0");

  const Bundle hostBundle(host);
  EXPECT_EQ(embeddedResourcePath("keyboard.db", hostBundle), (ime / "keyboard.db").string());
  EXPECT_EQ(embeddedResourcePath("icon.json", hostBundle), (host / "Contents" / "Resources" / "icon.json").string());
  EXPECT_EQ(embeddedResourcePath("kokoro-int8-multi-lang-v1_0", hostBundle),
            (ime / "kokoro-int8-multi-lang-v1_0").string());
  EXPECT_EQ(embeddedResourcePath("missing.db", hostBundle), std::nullopt);

  // Inside the input-method process the main bundle is the input method itself.
  const Bundle imeBundle(ime.parent_path().parent_path());
  EXPECT_EQ(embeddedResourcePath("keyboard.db", imeBundle), (ime / "keyboard.db").string());
}

}  // namespace
}  // namespace mivela
