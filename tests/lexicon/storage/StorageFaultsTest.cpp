// The lexicon's storage under faults of the disk, on real files: a full
// disk, a read-only folder, a file of mode 0444 and no room for the first
// copy. The tests run as root, where file modes do not stop a write, so the
// faults are made with small and read-only mounts: each test enters a
// private mount namespace of its own and mounts below its temporary folder. In each case typing goes on (你好 is found), nothing
// healthy is moved aside, and once the condition is lifted the bootstrap's
// next run brings the learnt word back into use.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mivela/core/AppGroupsManager.h"
#include "mivela/lexicon/DatabaseBootstrap.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLearntWord = "喵星来客";

std::string mountError(const char* what, const fs::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// The bundle's lexicon: a few hundred kilobytes with 你好 in it.
void writeSeed(const fs::path& path) {
  test::LexiconFixture seed(path);
  seed.addChinese({.word = "你好", .pinyin = "ni hao", .frequency = 90000});
  seed.addChinese({.word = "你", .pinyin = "ni", .frequency = 80000});
  seed.addChinese({.word = "好", .pinyin = "hao", .frequency = 80000});
  seed.database().execute("BEGIN");
  for (int i = 0; i < 4000; ++i) {
    seed.addChinese({.word = "词" + std::to_string(i), .pinyin = "ci ci", .frequency = i});
  }
  seed.database().execute("COMMIT");
}

// The user's lexicon: the seed plus a word the user taught it.
void writeUserDatabase(const fs::path& seed, const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::copy_file(seed, path, fs::copy_options::overwrite_existing);
  test::LexiconFixture user(path);
  user.addChinese({.word = kLearntWord, .pinyin = "miao xing lai ke", .frequency = 5, .updatedAt = 1700000000});
}

bool contains(const std::vector<Candidate>& candidates, const std::string& text) {
  for (const auto& candidate : candidates) {
    if (candidate.text == text) return true;
  }
  return false;
}

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// The storage of one profile: the container, the repository over it and
// the bootstrap, as the input method wires them.
class Profile {
 public:
  Profile(const fs::path& container, const fs::path& seed, MainQueue& mainQueue)
      : groups_(AppGroupsManagerOptions{
            .containerPath = container,
            .resourceLookup = [seed](std::string_view) -> std::optional<std::string> { return seed.string(); },
        }),
        repository_(PinyinRepositoryOptions{
            .databasePath =
                [this](bool forceCopy) {
                  const auto resolved = groups_.databasePath("keyboard.db", "keyboard", forceCopy);
                  return ResolvedDatabasePath{.path = resolved.path, .copied = resolved.copied};
                },
            .connectInBackground = false,
        }),
        bootstrap_(DatabaseBootstrap::create(
            repository_, DatabaseBootstrapOptions{
                             .migrate = [](const std::string&, const std::optional<std::string>&,
                                           const DatabaseMigrator::Progress&) {},
                             .patchDatabasePath = [seed] { return std::optional<std::string>(seed.string()); },
                             .defaults = UserDefaults::inMemory(),
                             .mainQueue = &mainQueue,
                             .userDatabasePath =
                                 [container] { return std::optional<std::string>((container / "Database/keyboard.db").string()); },
                             .firstRetryDelay = std::chrono::hours(1),
                         })),
        mainQueue_(mainQueue) {
    bootstrap_->setUnavailableHandler([this](const std::string&) { ++toldUnavailable; });
  }

  // One run of the bootstrap, as a start or a retry makes it.
  void check() {
    bootstrap_->start();
    bootstrap_->waitUntilIdle();
    mainQueue_.pump();
  }

  bool types(const std::string& pinyin, const std::string& word) {
    return repository_.isReady() && contains(repository_.lookupExact(pinyin), word);
  }

  PinyinRepository& repository() { return repository_; }
  int toldUnavailable = 0;

 private:
  AppGroupsManager groups_;
  PinyinRepository repository_;
  std::shared_ptr<DatabaseBootstrap> bootstrap_;
  MainQueue& mainQueue_;
};

class StorageFaultsTest : public ::testing::Test {
 protected:
  StorageFaultsTest() {
    // A mount namespace of this process's own, whose mounts nobody else
    // sees (the process is still single-threaded here, as unshare needs).
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ADD_FAILURE() << "no private mount namespace (the tests must run as root): " << std::strerror(errno);
    }
    mainQueue_.bindToCurrentThread();
    fs::create_directories(seed_.parent_path());
    writeSeed(seed_);
  }
  ~StorageFaultsTest() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }

  void mountTmpfs(const fs::path& at, const std::string& size) {
    fs::create_directories(at);
    ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()), 0) << mountError("tmpfs on", at);
    mounts_.push_back(at);
  }
  void resizeTmpfs(const fs::path& at, const std::string& size) {
    ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()), 0)
        << mountError("resize", at);
  }
  void bindReadOnly(const fs::path& at) {
    ASSERT_EQ(::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr), 0) << mountError("bind", at);
    mounts_.push_back(at);
    ASSERT_EQ(::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << mountError("read-only", at);
  }
  void makeWritable(const fs::path& at) {
    ASSERT_EQ(::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr), 0) << mountError("writable", at);
  }
  // Fills the file system of `folder` until no byte is left.
  void fill(const fs::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    filler.close();
    // What a smaller write still finds.
    std::ofstream rest(folder / "filler-rest", std::ios::binary);
    while (rest.put('f')) {
    }
  }

  test::TempDir dir_;
  fs::path seed_ = dir_ / "bundle/keyboard.db";
  fs::path container_ = dir_ / "group";
  fs::path database_ = container_ / "Database/keyboard.db";
  MainQueue mainQueue_;
  std::vector<fs::path> mounts_;
  LogCapture log_;
};

TEST_F(StorageFaultsTest, AFullDiskLeavesTheDatabaseInPlaceAndTypingGoesOnReadOnly) {
  mountTmpfs(container_ / "Database", "4m");
  writeUserDatabase(seed_, database_);
  fill(database_.parent_path());

  Profile profile(container_, seed_, mainQueue_);
  profile.check();
  EXPECT_TRUE(profile.types("ni hao", "你好"));
  EXPECT_TRUE(profile.repository().isReadOnly());
  EXPECT_EQ(profile.toldUnavailable, 1);
  profile.check();
  EXPECT_EQ(profile.toldUnavailable, 1) << "told once";
  EXPECT_TRUE(fs::exists(database_));
  for (const auto& name : filesIn(database_.parent_path())) {
    EXPECT_EQ(name.find(".damaged-"), std::string::npos) << name << ": the healthy file was moved aside";
  }

  fs::remove(database_.parent_path() / "filler");
  fs::remove(database_.parent_path() / "filler-rest");
  profile.check();
  EXPECT_FALSE(profile.repository().isReadOnly());
  EXPECT_TRUE(profile.types("ni hao", "你好"));
  EXPECT_TRUE(profile.types("miao xing lai ke", kLearntWord));
}

TEST_F(StorageFaultsTest, AReadOnlyFolderLeavesTheDatabaseInPlaceAndTypingGoesOnReadOnly) {
  writeUserDatabase(seed_, database_);
  bindReadOnly(database_.parent_path());

  Profile profile(container_, seed_, mainQueue_);
  profile.check();
  EXPECT_TRUE(profile.types("ni hao", "你好"));
  EXPECT_TRUE(profile.types("miao xing lai ke", kLearntWord)) << "read from the user's own file";
  EXPECT_EQ(profile.toldUnavailable, 1);
  const auto names = filesIn(database_.parent_path());
  EXPECT_EQ(names, std::vector<std::string>{"keyboard.db"}) << "nothing moved, nothing made";

  makeWritable(database_.parent_path());
  profile.check();
  EXPECT_FALSE(profile.repository().isReadOnly());
  EXPECT_TRUE(profile.types("miao xing lai ke", kLearntWord));
}

TEST_F(StorageFaultsTest, AFileOfMode0444IsReplacedKeepingItsLearntWords) {
  writeUserDatabase(seed_, database_);
  fs::permissions(database_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  Profile profile(container_, seed_, mainQueue_);
  profile.check();
  EXPECT_FALSE(profile.repository().isReadOnly());
  EXPECT_TRUE(profile.types("ni hao", "你好"));
  EXPECT_TRUE(profile.types("miao xing lai ke", kLearntWord)) << "the learnt word was carried over";
  bool kept = false;
  for (const auto& name : filesIn(database_.parent_path())) kept = kept || name.starts_with("keyboard.db.unwritable-");
  EXPECT_TRUE(kept) << "the file that held the learnt word is kept";
}

TEST_F(StorageFaultsTest, NoRoomForTheFirstCopyTypesFromTheBundlesCopy) {
  mountTmpfs(container_ / "Database", "64k");
  ASSERT_GT(fs::file_size(seed_), 64u * 1024) << "the seed must not fit";

  Profile profile(container_, seed_, mainQueue_);
  profile.check();
  EXPECT_TRUE(profile.types("ni hao", "你好"));
  EXPECT_TRUE(profile.repository().isReadOnly());
  EXPECT_EQ(profile.toldUnavailable, 1);
  EXPECT_TRUE(filesIn(database_.parent_path()).empty()) << "no empty or partial file is left behind";

  resizeTmpfs(container_ / "Database", "16m");
  profile.check();
  EXPECT_FALSE(profile.repository().isReadOnly());
  EXPECT_TRUE(profile.types("ni hao", "你好"));
  // Learning works again: the file is the user's own now.
  EXPECT_TRUE(profile.repository().database()->execute(
      "UPDATE chinese_table SET frequency = frequency + 1, updated_at = 1 WHERE word = '你好'"));
}

}  // namespace
}  // namespace mivela
