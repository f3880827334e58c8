// The record model of the sync: how a row becomes a record and how a pulled
// record becomes a row again.

#include <gtest/gtest.h>

#include "SyncTestSupport.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

// A column left out of the list is absent from the row, which is not the same as one set to NULL.
DatabaseRow row(std::initializer_list<std::pair<std::string, DatabaseValue>> columns) {
  DatabaseRow result;
  for (const auto& [name, value] : columns) result.set(name, value);
  return result;
}

// Every record made here is named "r", even several in one batch, so the tests that pull them rely
// on rows being matched by their fields and not by record name.
CloudRecord record(std::string type, std::initializer_list<std::pair<std::string, CloudValue>> fields) {
  CloudRecord result(std::move(type), "r");
  for (const auto& [name, value] : fields) result.set(name, value);
  return result;
}

// A pair's record names its two words by text, since row ids differ between devices. It carries no
// client_id, so it does not count as the device's own.
CloudRecord link(std::string type, std::int64_t updatedAt, std::string cnWord, std::string enWord,
                 std::int64_t deleted = 0) {
  auto result = record(std::move(type), {{"sync_cn_word", cnWord},
                                         {"sync_cn_pinyin", "ni hao"},
                                         {"sync_en_word", enWord},
                                         {"sync_en_type", "api"},
                                         {"sync_en_type_num", std::int64_t{5}},
                                         {"updated_at", updatedAt},
                                         {"is_deleted", deleted}});
  return result;
}

// Calls the engine's packaging and applying steps directly on one device, without running a sync
// cycle.
class iCloudSyncManagerRecordsTest : public ::testing::Test {
 protected:
  iCloudSyncManager& engine() { return *device.engine; }
  std::vector<DatabaseRow> rows(const std::string& sql) { return device.db().query(sql); }

  // Declared before the device, which takes its paths from it and must be destroyed before it.
  test::TempDir dir;
  test::SyncDevice device{dir / "a", dir / "shared"};
};

TEST_F(iCloudSyncManagerRecordsTest, RecordNamesFollowTheRowsIdentityNotItsIds) {
  // The literal pins the naming itself. The other checks compare names with each other or go
  // through recordName, so they would still pass if the scheme changed.
  EXPECT_EQ(iCloudSyncManager::recordName("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Turns a refused row into the text "none", so that refusals can be compared like names.
  const auto name = [&](std::string_view table, const DatabaseRow& r) {
    const auto made = engine().makeRecord(table, r);
    return made ? made->recordName() : std::string("none");
  };
  // Words numbered per device leave type_num out of their identity.
  for (const std::string type : {"api", "user_added"}) {
    EXPECT_EQ(name("english_table", row({{"id", 1}, {"word", "hi"}, {"type", type}, {"type_num", 3}})),
              name("english_table", row({{"id", 9}, {"word", "hi"}, {"type", type}, {"type_num", 7}})));
  }
  // For a top3000 word the number is part of the identity: the same text under 3 and under 7 gives
  // two records.
  EXPECT_NE(name("english_table", row({{"word", "hi"}, {"type", "top3000"}, {"type_num", 3}})),
            name("english_table", row({{"word", "hi"}, {"type", "top3000"}, {"type_num", 7}})));
  // The identity is "cn_", the word and the pinyin joined by underscores; the id 4 has no part in
  // it.
  EXPECT_EQ(name("chinese_table", row({{"id", 4}, {"word", "你好"}, {"pinyin", "ni hao"}})),
            iCloudSyncManager::recordName("cn_你好_ni hao"));
  // Only the three local ids vary with the argument, so ids 1 and 8 stand for the same pair as
  // stored on two devices.
  const auto linkRow = [](std::int64_t id) {
    return row({{"id", id},
                {"cn_id", id},
                {"en_id", id},
                {"sync_cn_word", "你好"},
                {"sync_cn_pinyin", "ni hao"},
                {"sync_en_word", "hello"},
                {"sync_en_type", "top3000"},
                {"sync_en_type_num", 2}});
  };
  EXPECT_EQ(name("learning_table", linkRow(1)), name("learning_table", linkRow(8)));
  EXPECT_EQ(name("learning_table", linkRow(1)),
            iCloudSyncManager::recordName("learning_table_你好_ni hao_hello_top3000_2"));

  // Rows that cannot be packaged.
  EXPECT_EQ(name("chinese_table", row({{"word", "你好"}})), "none");
  // The number is required even for type "api", whose name leaves it out.
  EXPECT_EQ(name("english_table", row({{"word", "hi"}, {"type", "api"}})), "none");
  // This row has a word and a pinyin, so it is the table that is refused.
  EXPECT_EQ(name("user_unigram", row({{"word", "你好"}, {"pinyin", "ni hao"}})), "none");
}

TEST_F(iCloudSyncManagerRecordsTest, ARecordCarriesTheRowButNotItsLocalColumns) {
  // Fifteen columns go in and nine fields come out. Dropped are the three local ids, the photo
  // path, the NULL mark and sync_extra, which is not one of the five known sync_ columns.
  const auto made = engine().makeRecord("learning_table", row({{"id", 3},
                                                               {"cn_id", 4},
                                                               {"en_id", 5},
                                                               {"client_id", "stale"},
                                                               {"rank", 1.5},
                                                               {"count", 2},
                                                               {"mark", DatabaseNull{}},
                                                               {"photo_path", "/home/me/p.jpg"},
                                                               {"sync_extra", "x"},
                                                               {"updated_at", 77},
                                                               {"sync_cn_word", "你好"},
                                                               {"sync_cn_pinyin", "ni hao"},
                                                               {"sync_en_word", "hello"},
                                                               {"sync_en_type", "api"},
                                                               {"sync_en_type_num", 6}}));
  ASSERT_TRUE(made);
  std::set<std::string> names;
  for (const auto& [name, value] : made->fields()) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"client_id", "rank", "count", "updated_at", "sync_cn_word", "sync_cn_pinyin",
                                          "sync_en_word", "sync_en_type", "sync_en_type_num"}));
  // The row's own "stale" value is overwritten: a record names the device that packages it, which
  // is how that device later recognises its own change.
  EXPECT_EQ(*made->field("client_id")->string(), engine().deviceID());
  EXPECT_EQ(made->field("rank")->real(), 1.5);
  EXPECT_EQ(made->field("sync_en_type_num")->integer(), 6);
  EXPECT_EQ(made->recordType(), "learning_table");
  // The identifier is made once and kept.
  EXPECT_EQ(engine().deviceID().size(), 36u);
  // The identifier is also held in the defaults, under this key.
  EXPECT_EQ(engine().deviceID(), *device.defaults->stringForKey(iCloudSyncManager::kDeviceIDKey));
}

TEST_F(iCloudSyncManagerRecordsTest, TheNewerSideWinsAndOwnRecordsAreSkipped) {
  // The local row starts with stamp 100 and frequency 5; the frequency then tells which record was
  // let through.
  device.fixture.addChinese({.word = "你好", .pinyin = "ni hao", .frequency = 5, .updatedAt = 100});
  const auto chinese = [](std::int64_t updatedAt, std::int64_t frequency, std::string client) {
    return record("chinese_table", {{"word", "你好"},
                                    {"pinyin", "ni hao"},
                                    {"frequency", frequency},
                                    {"updated_at", updatedAt},
                                    {"client_id", client}});
  };
  const auto frequency = [&] { return rows("SELECT frequency FROM chinese_table").front().integer("frequency"); };

  ASSERT_TRUE(engine().applyPulledRecords({chinese(100, 6, "other")}, "chinese_table"));
  EXPECT_EQ(frequency(), 5);  // equal times keep the local row
  ASSERT_TRUE(engine().applyPulledRecords({chinese(200, 7, engine().deviceID())}, "chinese_table"));
  EXPECT_EQ(frequency(), 5);  // this device's own change coming back
  // This carries the same stamp as the skipped record before it. It gets in only because that one
  // left the local stamp at 100; had it been written, 200 against 200 would be a tie and the local
  // row would stay.
  ASSERT_TRUE(engine().applyPulledRecords({chinese(200, 8, "other")}, "chinese_table"));
  EXPECT_EQ(frequency(), 8);
  const auto stored = rows("SELECT word_trad, stroke, updated_at FROM chinese_table").front();
  EXPECT_TRUE(stored.find("stroke")->isNull());  // a field the record lacks writes NULL
  // The row takes the record's stamp, not the time at which it was applied.
  EXPECT_EQ(stored.integer("updated_at"), 200);
}

TEST_F(iCloudSyncManagerRecordsTest, PulledUserWordsAreNumberedByThisDevice) {
  // The highest user_added number on this device is 4, and it has no api words yet.
  device.fixture.addEnglish({.word = "mine", .type = "user_added", .typeNum = 4, .updatedAt = 10});
  const auto english = [](std::string word, std::string type, std::int64_t typeNum) {
    return record("english_table", {{"word", word}, {"type", type}, {"type_num", typeNum}, {"updated_at", 50}});
  };
  // Numbers are given per type, whatever the record says: theirs arrives as 1 and becomes 4 + 1 =
  // 5, fresh arrives as 9 and becomes 1. The word mine is already here, so it keeps 4 although the
  // record is newer.
  ASSERT_TRUE(engine().applyPulledRecords(
      {english("theirs", "user_added", 1), english("fresh", "api", 9), english("mine", "user_added", 1)},
      "english_table"));
  std::map<std::string, std::int64_t> numbers;
  for (const auto& r : rows("SELECT word, type_num FROM english_table")) {
    // A NULL number shows up as -1, which matches no expected value.
    numbers[*r.text("word")] = r.integer("type_num").value_or(-1);
  }
  EXPECT_EQ(numbers, (std::map<std::string, std::int64_t>{{"mine", 4}, {"theirs", 5}, {"fresh", 1}}));
}

TEST_F(iCloudSyncManagerRecordsTest, ADeletionRemovesTheWordWithItsPairsAndCreatesNothing) {
  // Everything local is stamped 10, so a deletion stamped 20 is the newer side.
  const auto cn = device.fixture.addChinese({.word = "你好", .pinyin = "ni hao", .updatedAt = 10});
  const auto en = device.fixture.addEnglish({.word = "hello", .type = "api", .typeNum = 5, .updatedAt = 10});
  device.fixture.addMapping(cn, en, 10);
  device.fixture.addLearning({.cnId = cn, .enId = en, .updatedAt = 10});
  const auto deletion = [](std::string word) {
    return record("chinese_table", {{"word", word}, {"pinyin", "ni hao"}, {"updated_at", 20}, {"is_deleted", 1}});
  };
  // The second deletion names a word this device has never had. It is passed over without failing
  // the batch or adding a row.
  ASSERT_TRUE(engine().applyPulledRecords({deletion("你好"), deletion("不在")}, "chinese_table"));
  EXPECT_TRUE(device.chineseWords().empty());
  // The counts have no is_deleted filter, so the dependent rows must be gone and not merely
  // marked, although only the Chinese table was pulled.
  EXPECT_EQ(device.count("SELECT COUNT(*) AS n FROM cn_en_mapping"), 0);
  EXPECT_EQ(device.count("SELECT COUNT(*) AS n FROM learning_table"), 0);

  // The pair's own deletion finds its words gone: nothing is made up to
  // delete it again.
  ASSERT_TRUE(engine().applyPulledRecords({link("cn_en_mapping", 20, "你好", "hello", 1)}, "cn_en_mapping"));
  EXPECT_TRUE(device.chineseWords().empty());
  // The English word outlives its pair: deleting the Chinese word takes the links with it, but not
  // the word at their other end.
  EXPECT_EQ(device.englishWords(), std::set<std::string>{"hello"});
}

// Learning rows can be applied to a device that has neither word. Both are then built from the
// sync_ fields, and the learning row is linked to them.
TEST_F(iCloudSyncManagerRecordsTest, APairWhoseWordsAreMissingCreatesThem) {
  auto learning = link("learning_table", 30, "你好", "hello");
  learning.set("count", std::int64_t{3});
  learning.set("mark", "星");
  ASSERT_TRUE(engine().applyPulledRecords({learning}, "learning_table"));
  const auto word = rows("SELECT word_trad, pinyin_abbr, stroke, frequency, updated_at FROM chinese_table");
  ASSERT_EQ(word.size(), 1u);
  // The record holds no traditional form, so the word itself is used; abbreviation and strokes are
  // left as empty text, not NULL.
  EXPECT_EQ(word[0].text("word_trad"), "你好");
  EXPECT_EQ(word[0].text("pinyin_abbr"), "");
  EXPECT_EQ(word[0].text("stroke"), "");
  EXPECT_EQ(word[0].integer("frequency"), 1);
  // The word is stamped with this device's present time, not with the pair's 30.
  EXPECT_EQ(word[0].integer("updated_at"), device.now());
  const auto english = rows("SELECT word, type, type_num, word_normalized FROM english_table");
  ASSERT_EQ(english.size(), 1u);
  // Here the number comes from the record, unlike a word pulled through english_table, which is
  // numbered afresh.
  EXPECT_EQ(english[0].integer("type_num"), 5);
  EXPECT_EQ(device.learningRows(), std::set<std::string>{"你好=hello x3 星"});

  // A malformed pair is passed over without leaving a word behind.
  auto malformed = link("cn_en_mapping", 30, "孤", "lone");
  // The Chinese half stays complete, so the check below fails if a word is created before both
  // halves have been examined.
  malformed.remove("sync_en_word");
  // A malformed record does not make the batch fail.
  EXPECT_TRUE(engine().applyPulledRecords({malformed}, "cn_en_mapping"));
  EXPECT_EQ(device.count("SELECT COUNT(*) AS n FROM chinese_table WHERE word = '孤'"), 0);
}

}  // namespace
}  // namespace mivela
