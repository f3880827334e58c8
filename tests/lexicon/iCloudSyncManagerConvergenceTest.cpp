// Two devices with their own databases and clocks sharing one record folder:
// whatever either side adds, changes or deletes reaches the other, also when
// one clock is an hour off and when a deletion is made offline.

#include <gtest/gtest.h>

#include "SyncTestSupport.h"
#include "mivela/platform/Log.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

class iCloudSyncManagerConvergence : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void advance(std::chrono::seconds by = 10s) {
    a.clock->advance(by);
    b.clock->advance(by);
  }

  // A forced cycle that pulls only what changed since the anchor.
  void cycle(test::SyncDevice& device) {
    advance();
    ASSERT_EQ(device.sync(true, false), true);
  }

  void expectConverged() {
    EXPECT_EQ(a.chineseWords(), b.chineseWords());
    EXPECT_EQ(a.englishWords(), b.englishWords());
    EXPECT_EQ(a.mappings(), b.mappings());
    EXPECT_EQ(a.learningRows(), b.learningRows());
  }

  std::int64_t chineseId(test::SyncDevice& device, const std::string& word) {
    return device.repository->chineseId(word).value_or(0);
  }
  std::int64_t englishId(test::SyncDevice& device, const std::string& word) {
    return device.repository->englishId(word).value_or(0);
  }

  test::TempDir dir;
  std::filesystem::path folder = dir / "shared";
  test::SyncDevice a{dir / "a", folder};
  test::SyncDevice b{dir / "b", folder, GetParam()};
  LogCapture log;
};

TEST_P(iCloudSyncManagerConvergence, AddsChangesAndDeletionsReachTheOtherDevice) {
  // A adds a word, its translation, the pair and a learning row.
  const auto nihao = a.repository->insertChineseWord("你好", "ni hao");
  const auto hello = a.repository->insertEnglishWord("hello");
  ASSERT_TRUE(a.repository->upsertMapping(nihao, hello));
  ASSERT_TRUE(a.repository->upsertLearningRecord(nihao, hello));
  cycle(a);
  cycle(b);
  expectConverged();
  EXPECT_EQ(b.learningRows(), (std::set<std::string>{"你好=hello x1 -"}));

  // B changes what A made and adds its own.
  ASSERT_TRUE(b.repository->setLearningField(chineseId(b, "你好"), englishId(b, "hello"), "mark", "星"));
  ASSERT_TRUE(b.repository->upsertLearningRecord(chineseId(b, "你好"), englishId(b, "hello")));
  const auto shijie = b.repository->insertChineseWord("世界", "shi jie");
  const auto world = b.repository->insertEnglishWord("world");
  ASSERT_TRUE(b.repository->upsertMapping(shijie, world));
  ASSERT_TRUE(b.repository->upsertLearningRecord(shijie, world));
  cycle(b);
  cycle(a);
  expectConverged();
  EXPECT_TRUE(a.learningRows().contains("你好=hello x2 星"));

  // A uses B's word again and deletes its own English word; the word goes
  // out at once, its pair and learning row with the next cycle.
  ASSERT_TRUE(a.repository->upsertLearningRecord(chineseId(a, "世界"), englishId(a, "world")));
  ASSERT_TRUE(a.repository->deleteEnglishWord(hello));
  ASSERT_TRUE(a.pumpUntil([&] { return log.contains("English deletion pushed to iCloud: true"); }));
  cycle(a);
  EXPECT_EQ(a.count("SELECT COUNT(*) AS n FROM english_table WHERE word = 'hello'"), 0);
  cycle(b);
  expectConverged();
  EXPECT_EQ(b.englishWords(), (std::set<std::string>{"world"}));
  EXPECT_TRUE(b.learningRows().contains("世界=world x2 -"));

  // B deletes its Chinese word while the store cannot be reached.
  b.store->setUnavailable(CloudError::make(CloudError::networkUnavailable, "offline"));
  ASSERT_TRUE(b.repository->deleteChineseWord(chineseId(b, "世界")));
  ASSERT_TRUE(b.pumpUntil([&] { return log.contains("Chinese deletion pushed to iCloud: false"); }));
  advance();
  EXPECT_EQ(b.sync(true, false), false);
  EXPECT_EQ(b.count("SELECT COUNT(*) AS n FROM chinese_table WHERE word = '世界' AND is_deleted = 1"), 1);
  b.store->setUnavailable(std::nullopt);
  cycle(b);
  cycle(a);
  expectConverged();
  EXPECT_EQ(a.chineseWords(), (std::set<std::tuple<std::string, std::string, std::int64_t>>{{"你好", "ni hao", 0}}));
  EXPECT_TRUE(a.mappings().empty());
  // Every pushed deletion has been purged on both sides.
  for (auto* device : {&a, &b}) {
    for (const std::string table : {"chinese_table", "english_table", "cn_en_mapping", "learning_table"}) {
      EXPECT_EQ(device->count("SELECT COUNT(*) AS n FROM " + table + " WHERE is_deleted = 1"), 0) << table;
    }
  }
}

TEST_P(iCloudSyncManagerConvergence, ConcurrentChangesSettleOnTheNewerOne) {
  const auto word = a.repository->insertChineseWord("你好", "ni hao");
  const auto english = a.repository->insertEnglishWord("hello");
  ASSERT_TRUE(a.repository->upsertLearningRecord(word, english));
  cycle(a);
  cycle(b);

  // Both change the same learning row before either has seen the other's
  // change. The larger stamp wins on both sides, whichever device saves to
  // the store last: B's, made 30 s later, unless its clock is an hour behind.
  ASSERT_TRUE(a.repository->setLearningField(word, english, "mark", "a"));
  advance(30s);
  ASSERT_TRUE(b.repository->setLearningField(chineseId(b, "你好"), englishId(b, "hello"), "mark", "b"));
  cycle(b);
  cycle(a);
  cycle(b);
  expectConverged();
  const std::string winner = GetParam() < 0 ? "a" : "b";
  EXPECT_EQ(a.learningRows(), (std::set<std::string>{"你好=hello x1 " + winner}));
}

INSTANTIATE_TEST_SUITE_P(ClockOffsets, iCloudSyncManagerConvergence, ::testing::Values(0, -3600, 3600),
                         [](const auto& info) {
                           return info.param == 0  ? std::string("SameClock")
                                  : info.param < 0 ? std::string("OtherHourBehind")
                                                   : std::string("OtherHourAhead");
                         });

}  // namespace
}  // namespace mivela
