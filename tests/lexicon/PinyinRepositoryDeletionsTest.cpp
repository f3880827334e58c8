/*
 * Checks how PinyinRepository deletes words, learning rows and secondary entries with cloud sync
 * off and on. With sync off, rows leave the tables at once. With sync on, they are marked with
 * is_deleted and a fresh updated_at, and a deleted word is handed to the push callback. The
 * fixture stores these pushes without answering, so a test decides when and how a push ends by
 * calling the stored completion. Results are read by counting rows through the fixture's database,
 * which shows marked rows too.
 */
#include <gtest/gtest.h>

#include <functional>

#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/Clock.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

// One recorded push request. The completion is kept so that a test can report success or failure
// later.
struct Push {
  std::string table;
  std::int64_t id = 0;
  std::function<void(bool)> completion;
};

class PinyinRepositoryDeletionsTest : public ::testing::Test {
 protected:
  PinyinRepositoryDeletionsTest() {
    // The callbacks capture this and read syncOn at the time of the call, so a test can switch
    // sync without building a new repository.
    repository = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [this](bool) { return ResolvedDatabasePath{.path = fixture.path(), .copied = false}; },
        .clock = clock,
        .connectInBackground = false,
        .isCloudSyncEnabled = [this] { return syncOn; },
        .pushDeletedWord =
            [this](const std::string& table, std::int64_t id, std::function<void(bool)> completion) {
              pushes.push_back({table, id, completion});
            },
    });
    repository->openDatabase(false);
    // 你好 / hello with their pair and learning row; 世界 alone.
    nihao = fixture.addChinese({.word = "你好", .wordTrad = "妳好", .pinyin = "ni hao", .updatedAt = 5});
    hello = fixture.addEnglish({.word = "hello", .type = "user_added", .typeNum = 1, .updatedAt = 5});
    fixture.addMapping(nihao, hello, 5);
    fixture.addLearning({.cnId = nihao, .enId = hello, .updatedAt = 5});
    shijie = fixture.addChinese({.word = "世界", .pinyin = "shi jie", .updatedAt = 5});
  }

  std::int64_t now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock->now().time_since_epoch()).count();
  }
  std::int64_t count(const std::string& table, const std::string& where = "1") {
    // The default condition "1" holds for every row. An unreadable count becomes -1, which matches
    // none of the expected numbers and so cannot pass for an empty table.
    return fixture.database()
        .query("SELECT COUNT(*) AS n FROM " + table + " WHERE " + where)
        .front()
        .integer("n")
        .value_or(-1);
  }
  // Rows of the word tables and their dependants, marked or not.
  std::int64_t rowsLeft() {
    return count("chinese_table") + count("english_table") + count("cn_en_mapping") + count("learning_table");
  }

  // Declaration order matters: fixture builds its path from dir, and repository comes after the
  // members its callbacks use, so it is destroyed before them.
  test::TempDir dir;
  test::LexiconFixture fixture{dir / "keyboard.db"};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  bool syncOn = false;
  std::vector<Push> pushes;
  std::unique_ptr<PinyinRepository> repository;
  std::int64_t nihao = 0;
  std::int64_t hello = 0;
  std::int64_t shijie = 0;
};

TEST_F(PinyinRepositoryDeletionsTest, WithSyncOffAWordGoesAtOnceWithItsPairsAndLearningRows) {
  EXPECT_TRUE(repository->deleteChineseWord(nihao));
  // Five rows at the start: two Chinese words, one English word, one pair and one learning row.
  // Deleting 你好 takes the pair and the learning row along, 5 - 3 = 2.
  EXPECT_EQ(rowsLeft(), 2);  // hello and 世界
  EXPECT_TRUE(repository->deleteEnglishWord(hello));
  EXPECT_EQ(rowsLeft(), 1);
  EXPECT_TRUE(pushes.empty());
}

TEST_F(PinyinRepositoryDeletionsTest, WithSyncOnTheRowsAreMarkedAndTheWordPushedAtOnce) {
  syncOn = true;
  fixture.addChinese({.word = "旧", .pinyin = "jiu", .updatedAt = 1, .isDeleted = 1});
  // Moving the clock lets the marked condition tell this deletion from older marks: 旧 was deleted
  // earlier with updated_at 1 and must not be counted.
  clock->advance(60s);
  // The result comes before the push has finished.
  EXPECT_TRUE(repository->deleteChineseWord(nihao));
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].table, "chinese_table");
  EXPECT_EQ(pushes[0].id, nihao);
  const std::string marked = "is_deleted = 1 AND updated_at = " + std::to_string(now());
  EXPECT_EQ(count("chinese_table", marked), 1);
  EXPECT_EQ(count("cn_en_mapping", marked), 1);
  EXPECT_EQ(count("learning_table", marked), 1);

  // Saved, the word still has its marked pair and learning row to carry:
  // it stays until a sync cycle has pushed them, and so do the other marks.
  pushes[0].completion(true);
  EXPECT_EQ(count("chinese_table", "is_deleted = 1"), 2);
  // The five seeded rows and 旧 are all still there, marked or not.
  EXPECT_EQ(rowsLeft(), 6);
}

TEST_F(PinyinRepositoryDeletionsTest, AWordIsPurgedOnlyAfterItsOwnPushSucceeded) {
  syncOn = true;
  // Neither word has a pair or a learning row, so nothing but its own push holds back the purge.
  const auto kept = fixture.addEnglish({.word = "kept", .type = "api", .typeNum = 1, .updatedAt = 5});
  const auto gone = fixture.addEnglish({.word = "gone", .type = "api", .typeNum = 2, .updatedAt = 5});
  ASSERT_TRUE(repository->deleteEnglishWord(kept));
  ASSERT_TRUE(repository->deleteEnglishWord(gone));
  ASSERT_EQ(pushes.size(), 2u);
  pushes[0].completion(false);
  EXPECT_EQ(count("english_table", "id = " + std::to_string(kept) + " AND is_deleted = 1"), 1);
  // Success for one word removes that word alone; the other, whose push failed, stays marked for a
  // later attempt.
  pushes[1].completion(true);
  EXPECT_EQ(count("english_table", "id = " + std::to_string(gone)), 0);
  EXPECT_EQ(count("english_table", "id = " + std::to_string(kept) + " AND is_deleted = 1"), 1);
}

TEST_F(PinyinRepositoryDeletionsTest, DeletingByText) {
  // An unknown word and id 0 report false in both modes. The empty push list at the end also
  // covers the pass with sync on: a failed deletion pushes nothing.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "sync on" : "sync off");
    syncOn = on;
    EXPECT_FALSE(repository->deleteUserAddedEnglishWord("absent"));
    EXPECT_FALSE(repository->deleteChineseWord(0));
  }
  syncOn = false;
  EXPECT_TRUE(repository->deleteChineseWordByText("妳好"));  // the traditional form finds it
  EXPECT_EQ(count("chinese_table", "word = '你好'"), 0);
  EXPECT_TRUE(repository->deleteUserAddedEnglishWord("hello"));
  EXPECT_EQ(count("english_table"), 0);
  EXPECT_TRUE(pushes.empty());
}

TEST_F(PinyinRepositoryDeletionsTest, LearningRowsAndSecondaryEntries) {
  syncOn = true;
  EXPECT_TRUE(repository->deleteLearningRecords(hello));
  EXPECT_EQ(count("learning_table", "is_deleted = 1"), 1);
  syncOn = false;
  // The row marked by the first call is still found here and now removed for good. The marking
  // itself caused no push, as the last check shows.
  EXPECT_TRUE(repository->deleteLearningRecords(hello));
  EXPECT_EQ(count("learning_table"), 0);

  fixture.addSubEnglish(7, "aardvark");
  const auto entry = repository->fetchSubEnglishEntry(7);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->enId, 7);
  EXPECT_EQ(entry->englishWord, "aardvark");
  EXPECT_EQ(entry->categoryType, "生僻词");
  EXPECT_EQ(entry->id, 0);
  syncOn = true;  // never synchronised: deleted outright either way
  EXPECT_TRUE(repository->deleteSubEnglishEntry(7));
  EXPECT_FALSE(repository->fetchSubEnglishEntry(7));
  EXPECT_TRUE(pushes.empty());
}

}  // namespace
}  // namespace mivela
