/*
 * Checks what the repository writes: usage counts, learning rows, new words and mappings,
 * favourites, phrases and bulk imports. Each test calls the repository and then reads the tables
 * with plain SQL through the fixture's own connection, so it sees what was really stored and not a
 * cached answer. The manual clock supplies every time stamp, and advancing it shows decay and new
 * dates. The import tests add a trigger that refuses one word, to show that a chunk is stored
 * whole or not at all.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PinyinRepositoryHarness.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/PhonexKey.h"
#include "mivela/platform/Log.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kDay = 86400;

class PinyinRepositoryWritesTest : public ::testing::Test {
 protected:
  void SetUp() override { repository_ = makeRepository(); }

  // As the harness's, with days in UTC so the stamped dates are known.
  std::unique_ptr<PinyinRepository> makeRepository() {
    // Apart from the day format, the languages are fixed too, so changing the harness's language
    // list has no effect in these tests.
    return std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [this](bool) { return ResolvedDatabasePath{.path = harness_.path, .copied = false}; },
        .storedChineseOutputMode = [this] { return harness_.storedMode; },
        .preferredLanguages = [] { return std::vector<std::string>{"en-US"}; },
        .clock = harness_.clock,
        .connectInBackground = false,
        .mainQueue = nullptr,
        .formatDay =
            [](Clock::WallTime when) {
              const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
              std::tm utc{};
              gmtime_r(&seconds, &utc);
              char buffer[16];
              std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &utc);
              return std::string(buffer);
            },
    });
  }

  // A connection separate from the repository's: it sees only what the repository has committed.
  DatabaseManager& db() { return harness_.fixture.database(); }

  std::vector<DatabaseRow> rows(const std::string& sql, const DatabaseParameters& parameters = {}) {
    return db().query(sql, parameters);
  }

  // First column of the first row. An empty optional means no row was found or the value is not an
  // integer, so a comparison with a number fails in both cases.
  std::optional<std::int64_t> integer(const std::string& sql, const DatabaseParameters& parameters = {}) {
    const auto found = rows(sql, parameters);
    if (found.empty()) return std::nullopt;
    return found.front().columns().front().second.integer();
  }

  std::optional<double> real(const std::string& sql, const DatabaseParameters& parameters = {}) {
    const auto found = rows(sql, parameters);
    if (found.empty()) return std::nullopt;
    return found.front().columns().front().second.real();
  }

  // Outlives the repository, whose callbacks read the path and mode from it.
  test::PinyinRepositoryHarness harness_;
  std::unique_ptr<PinyinRepository> repository_;
};

TEST_F(PinyinRepositoryWritesTest, UnigramCountDecaysWithASixtyDayHalfLife) {
  const auto id = harness_.fixture.addChinese({.word = "你好", .pinyin = "ni hao"});
  // The cache has to be loaded first, because updates to a cache that was never loaded are ignored
  // and the check after the write would then prove nothing about it.
  EXPECT_EQ(repository_->userUnigramBoost("你好"), 0);  // loads the cache

  EXPECT_TRUE(repository_->recordUnigram(id, "你好"));
  // The first use starts the count at 1. The same call also stamps the Chinese row, as the next
  // line shows.
  EXPECT_EQ(real("SELECT count FROM user_unigram WHERE word = '你好'"), 1.0);
  EXPECT_EQ(integer("SELECT updated_at FROM chinese_table WHERE id = ?", {id}), harness_.now());
  EXPECT_EQ(repository_->userUnigramBoost("你好"), 300000);  // the cache follows at once

  harness_.clock->advance(std::chrono::seconds(60 * kDay));
  EXPECT_TRUE(repository_->recordUnigram(id, "你好"));
  // The old count is decayed to now before the new use is added: 1 × 0.5 + 1 = 1.5.
  EXPECT_DOUBLE_EQ(*real("SELECT count FROM user_unigram WHERE word = '你好'"), 1.5);
  // The stamp moves along with the count. Otherwise the next write would apply the same 60 days of
  // decay again.
  EXPECT_EQ(integer("SELECT updated_at FROM user_unigram WHERE word = '你好'"), harness_.now());

  // The stamp's outcome is the result: no such Chinese row is still a
  // completed statement, a broken table is not.
  harness_.fixture.exec("DROP TABLE chinese_table");
  // The count table still exists, so only the stamping of the Chinese row fails, and that decides
  // the result.
  EXPECT_FALSE(repository_->recordUnigram(id, "你好"));
}

TEST_F(PinyinRepositoryWritesTest, BigramsOfEachPreviousWordDecayOnTheirOwn) {
  const std::int64_t now = harness_.now();
  // Exactly one half-life old, so this 2.0 is worth 1.0 when the next use is added.
  harness_.fixture.addUserBigram("我们", "好", 2.0, now - 60 * kDay);
  // One call writes a pair for each previous word. The existing pair becomes 2 × 0.5 + 1 = 2, and
  // the new one starts at 1 whatever its neighbour holds.
  repository_->recordBigram({"我们", "们"}, "好");
  EXPECT_DOUBLE_EQ(*real("SELECT count FROM user_bigram WHERE prev = '我们' AND word = '好'"), 2.0);
  EXPECT_DOUBLE_EQ(*real("SELECT count FROM user_bigram WHERE prev = '们' AND word = '好'"), 1.0);
  // Both pairs carry the current time, the decayed one included.
  EXPECT_EQ(integer("SELECT COUNT(*) FROM user_bigram WHERE updated_at = ?", {now}), 2);

  const auto counts = repository_->userBigrams("我们");
  // The result is keyed by the following word and holds only the pairs of the previous word asked
  // for.
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_DOUBLE_EQ(counts.at("好"), 2.0);
}

// In SQL a comparison with NULL using = is never true. The existing row without a Chinese id must
// therefore be matched in another way, or each use would add a new row.
TEST_F(PinyinRepositoryWritesTest, LearningRecordWithoutChineseIdIsCountedUp) {
  auto& f = harness_.fixture;
  const auto word = f.addEnglish({.word = "serendipity", .type = "top10000", .typeNum = 42});
  // With neither id there is nothing to record, and the call reports failure.
  EXPECT_FALSE(repository_->upsertLearningRecord(std::nullopt, std::nullopt));

  EXPECT_TRUE(repository_->upsertLearningRecord(std::nullopt, word));
  harness_.clock->advance(std::chrono::seconds(kDay));
  EXPECT_TRUE(repository_->upsertLearningRecord(std::nullopt, word));
  const auto found = rows("SELECT cn_id, count, last_used_date, category_type, group_num, updated_at "
                          "FROM learning_table WHERE en_id = ?",
                          {word});
  // The second use a day later found the first row: still one row, now with count 2 and the new
  // day.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].find("cn_id")->isNull());
  EXPECT_EQ(found[0].integer("count"), 2);
  EXPECT_EQ(found[0].text("last_used_date"), "2027-01-16");
  EXPECT_EQ(found[0].text("category_type"), "top10000");
  // The category and group are copied from the English word's type and type number.
  EXPECT_EQ(found[0].integer("group_num"), 42);
  EXPECT_EQ(found[0].integer("updated_at"), harness_.now());
}

// Only the Chinese id is passed, and the English one is looked up in the mappings.
TEST_F(PinyinRepositoryWritesTest, LearningRecordCompletesThePairAndRevivesATombstone) {
  auto& f = harness_.fixture;
  const auto cn = f.addChinese({.word = "银行", .pinyin = "yin hang"});
  const auto en = f.addEnglish({.word = "bank"});
  f.addMapping(cn, en, 0, 1);  // deleted pairs still complete a learning row
  // The deleted row already holds this pair, so it has to be reused and not joined by a second
  // one.
  const auto row = f.addLearning({.cnId = cn, .enId = en, .count = 4, .lastUsedDate = "2020-01-01", .isDeleted = 1});

  EXPECT_TRUE(repository_->upsertLearningRecord(cn, std::nullopt));
  const auto found = rows("SELECT id, count, is_deleted, last_used_date FROM learning_table");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].integer("id"), row);
  // The old count goes on from 4 to 5: deleting the row did not reset it.
  EXPECT_EQ(found[0].integer("count"), 5);
  EXPECT_EQ(found[0].integer("is_deleted"), 0);
  EXPECT_EQ(found[0].text("last_used_date"), "2027-01-15");
}

TEST_F(PinyinRepositoryWritesTest, InsertingAWordReturnsItsIdAndRevivesADeletedOne) {
  auto& f = harness_.fixture;
  const auto live = f.addChinese({.word = "中国", .pinyin = "zhong guo", .frequency = 7});
  const auto gone = f.addChinese({.word = "长城", .pinyin = "chang cheng", .isDeleted = 1});
  // The word and its pinyin already exist and are live, so their id comes back and the row is not
  // written at all.
  EXPECT_EQ(repository_->insertChineseWord("中国", "zhong guo"), live);
  EXPECT_EQ(integer("SELECT updated_at FROM chinese_table WHERE id = ?", {live}), 0);  // untouched

  // A deleted word is restored under its old id, so rows that refer to that id stay valid, and it
  // gets a new time stamp.
  EXPECT_EQ(repository_->insertChineseWord("长城", "chang cheng"), gone);
  EXPECT_EQ(integer("SELECT is_deleted FROM chinese_table WHERE id = ?", {gone}), 0);
  EXPECT_EQ(integer("SELECT updated_at FROM chinese_table WHERE id = ?", {gone}), harness_.now());
  EXPECT_EQ(repository_->lookupExact("chang cheng").size(), 1u);

  const auto added = repository_->insertChineseWord("上海", "shang hai");
  // A return value above zero is an id. Zero means that the insert failed, as the last check
  // shows.
  ASSERT_GT(added, 0);
  const auto row = rows("SELECT word_trad, pinyin_abbr, frequency, stroke, updated_at FROM chinese_table WHERE id = ?",
                        {added});
  // With no traditional form passed, the word itself is stored in that column.
  EXPECT_EQ(row[0].text("word_trad"), "上海");
  // The abbreviation keeps two-letter initials whole: "shang" gives "sh" and "hai" gives "h".
  EXPECT_EQ(row[0].text("pinyin_abbr"), "shh");
  EXPECT_EQ(row[0].integer("frequency"), 1);
  EXPECT_EQ(row[0].text("stroke"), "");
  EXPECT_EQ(row[0].integer("updated_at"), harness_.now());

  harness_.fixture.exec("DROP TABLE chinese_table");
  EXPECT_EQ(repository_->insertChineseWord("北京", "bei jing"), 0);
}

TEST_F(PinyinRepositoryWritesTest, EnglishWordsTheSystemAddsAreNumberedInTheirOwnList) {
  auto& f = harness_.fixture;
  // Numbers start at 1 in an empty list and then follow the highest one in use, so 6 leads to 7.
  EXPECT_EQ(repository_->nextTypeNum("api"), 1);
  f.addEnglish({.word = "dont", .type = "api", .typeNum = 6});
  EXPECT_EQ(repository_->nextTypeNum("api"), 7);

  // A word whose normalised form matches another is still a word of its own.
  const auto id = repository_->insertEnglishWord("Don't");
  ASSERT_GT(id, 0);
  const auto row = rows("SELECT word, type, type_num, phonex, word_normalized, frequency, updated_at, is_deleted "
                        "FROM english_table WHERE id = ?",
                        {id});
  EXPECT_EQ(row[0].text("type"), "api");
  EXPECT_EQ(row[0].integer("type_num"), 7);
  EXPECT_EQ(row[0].text("phonex"), phonexKey("Don't"));
  EXPECT_EQ(row[0].text("word_normalized"), "dont");
  EXPECT_EQ(row[0].integer("frequency"), 1);
  EXPECT_EQ(row[0].integer("updated_at"), harness_.now());
  // The second insert finds the first one's row and takes no new number.
  EXPECT_EQ(repository_->insertEnglishWord("Don't"), id);

  const auto gone = f.addEnglish({.word = "gone", .isDeleted = 1});
  // As with Chinese words, a deleted entry is revived under its old id instead of being added
  // again.
  EXPECT_EQ(repository_->insertEnglishWord("gone"), gone);
  EXPECT_EQ(integer("SELECT is_deleted FROM english_table WHERE id = ?", {gone}), 0);

  EXPECT_TRUE(repository_->boostEnglishFrequency(gone));
  EXPECT_EQ(integer("SELECT frequency FROM english_table WHERE id = ?", {gone}), 10000);
}

TEST_F(PinyinRepositoryWritesTest, MappingsAreAddedOrRevived) {
  // Both ids must be positive. Zero matters most, because the insert methods return it on failure
  // and it must not end up in a mapping.
  EXPECT_FALSE(repository_->upsertMapping(0, 5));
  EXPECT_FALSE(repository_->upsertMapping(5, -1));
  EXPECT_EQ(integer("SELECT COUNT(*) FROM cn_en_mapping"), 0);

  const auto mapping = harness_.fixture.addMapping(3, 4, 10, 1);
  EXPECT_TRUE(repository_->upsertMapping(3, 4));
  // Neither table holds words with these ids, so the method stores the pair without looking them
  // up.
  EXPECT_TRUE(repository_->upsertMapping(3, 5));
  const auto found = rows("SELECT id, en_id, updated_at, is_deleted FROM cn_en_mapping ORDER BY id");
  // The deleted pair was revived in place under its own id, and only the new pair added a row.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].integer("id"), mapping);
  EXPECT_EQ(found[0].integer("is_deleted"), 0);
  EXPECT_EQ(found[0].integer("updated_at"), harness_.now());
  EXPECT_EQ(found[1].integer("en_id"), 5);
}

TEST_F(PinyinRepositoryWritesTest, LearningFieldsAcceptOnlyTheirFixedColumns) {
  const auto en = harness_.fixture.addEnglish({.word = "kiwi", .type = "top3000", .typeNum = 9});
  // A real column of the table, but not one that may be set through this method.
  EXPECT_FALSE(repository_->setLearningField(1, en, "count", DatabaseValue(99)));
  // A column name cannot be a bound parameter and has to stand in the SQL text itself, so anything
  // outside the fixed list is refused before a statement is built.
  EXPECT_FALSE(repository_->setLearningField(1, en, "favorite = 1; DROP TABLE learning_table; --", DatabaseValue(1)));
  EXPECT_EQ(integer("SELECT COUNT(*) FROM learning_table"), 0);

  // No row yet: one is created with the field set.
  EXPECT_TRUE(repository_->setLearningField(1, en, "rank", DatabaseValue(3)));
  auto found = rows("SELECT rank, count, category_type, group_num FROM learning_table");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(PinyinRepository::intValue(found[0].find("rank")), 3);
  // The row created for the field counts as one use and takes its category and group from the
  // English word.
  EXPECT_EQ(found[0].integer("count"), 1);
  EXPECT_EQ(found[0].text("category_type"), "top3000");
  EXPECT_EQ(found[0].integer("group_num"), 9);

  harness_.clock->advance(std::chrono::seconds(kDay));
  EXPECT_TRUE(repository_->setLearningField(1, en, "rank", DatabaseValue(5)));
  EXPECT_TRUE(repository_->setLearningField(1, en, "mark", DatabaseValue("remember")));
  found = rows("SELECT rank, mark, last_used_date, updated_at FROM learning_table");
  // Later calls, for the same or another field, change the one existing row of the pair.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(PinyinRepository::intValue(found[0].find("rank")), 5);
  EXPECT_EQ(found[0].text("mark"), "remember");
  // Setting a field also moves the last used day and the time stamp, as a use of the word would.
  EXPECT_EQ(found[0].text("last_used_date"), "2027-01-16");
  EXPECT_EQ(found[0].integer("updated_at"), harness_.now());
}

TEST_F(PinyinRepositoryWritesTest, FavoriteMarksOnlyTheLatestLearningRowOfTheWord) {
  auto& f = harness_.fixture;
  const auto older = f.addLearning({.cnId = 1, .enId = 7, .updatedAt = 10});
  const auto newer = f.addLearning({.cnId = 2, .enId = 7, .updatedAt = 20});
  // The flag says which id is passed: true means an English id, so 7 matches both rows and the one
  // changed last is marked.
  EXPECT_TRUE(repository_->markFavorite(7, true));
  EXPECT_EQ(integer("SELECT favorite FROM learning_table WHERE id = ?", {older}), 0);
  EXPECT_EQ(integer("SELECT favorite FROM learning_table WHERE id = ?", {newer}), 1);
  // With false the number is a Chinese id. Only the older row has it, so that row is marked now.
  EXPECT_TRUE(repository_->markFavorite(1, false));
  EXPECT_EQ(integer("SELECT favorite FROM learning_table WHERE id = ?", {older}), 1);
}

TEST_F(PinyinRepositoryWritesTest, PhrasesAreAddedOrGivenANewAbbreviation) {
  const auto id = repository_->upsertChinesePhrase("一路顺风", "yi lu shun feng", "ylsf");
  ASSERT_GT(id, 0);
  // Deletes the phrase by hand, so the next call has to restore it as well as change its
  // abbreviation.
  harness_.fixture.exec("UPDATE chinese_table SET is_deleted = 1 WHERE id = ?", {id});
  // The same text and pinyin mean the same phrase: the id stays, and the new abbreviation replaces
  // the old one.
  EXPECT_EQ(repository_->upsertChinesePhrase("一路顺风", "yi lu shun feng", "ylshf"), id);
  const auto found = rows("SELECT pinyin_abbr, is_deleted FROM chinese_table WHERE id = ?", {id});
  EXPECT_EQ(found[0].text("pinyin_abbr"), "ylshf");
  EXPECT_EQ(found[0].integer("is_deleted"), 0);
}

// Every word and pinyin is distinct, so each entry makes a row of its own and row counts can be
// compared with word counts.
std::vector<LexiconImportWord> numberedWords(std::size_t count) {
  std::vector<LexiconImportWord> words;
  for (std::size_t i = 0; i < count; ++i) words.push_back({"词" + std::to_string(i), "ci " + std::to_string(i), 10});
  return words;
}

TEST_F(PinyinRepositoryWritesTest, ImportReportsProgressPerChunkAndNeverLowersAFrequency) {
  auto& f = harness_.fixture;
  f.addChinese({.word = "朋友", .pinyin = "peng you", .frequency = 500});
  f.addChinese({.word = "老师", .pinyin = "lao shi", .frequency = 500});
  // With the two words added below this makes 1200, enough for two full chunks of 500 and a last
  // one of 200.
  auto words = numberedWords(1198);
  words.push_back({"朋友", "peng you", 300});
  words.push_back({"老师", "lao shi", 900});

  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  // The result counts every word of a chunk that succeeded, including the one whose stored
  // frequency was already higher and stayed as it was.
  EXPECT_EQ(repository_->importLexiconWords(words, [&](std::int64_t done, std::int64_t total) {
    progress.emplace_back(done, total);
  }),
            1200);
  // Progress is reported after each chunk with the running total, not the size of the chunk.
  EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{500, 1200}, {1000, 1200}, {1200, 1200}}));
  // The import offers 300 against the stored 500, so 500 stays. In the other direction 900
  // replaces 500.
  EXPECT_EQ(integer("SELECT frequency FROM chinese_table WHERE word = '朋友'"), 500);
  EXPECT_EQ(integer("SELECT frequency FROM chinese_table WHERE word = '老师'"), 900);
  const auto row = rows("SELECT pinyin_abbr, updated_at, frequency FROM chinese_table WHERE word = '词7'");
  EXPECT_EQ(row[0].text("pinyin_abbr"), "c7");
  // Imported words get no time stamp, unlike words added one at a time, so they do not look
  // recently used.
  EXPECT_EQ(row[0].integer("updated_at"), 0);
  EXPECT_EQ(row[0].integer("frequency"), 10);

  progress.clear();
  EXPECT_EQ(repository_->importLexiconWords({}, [&](std::int64_t done, std::int64_t total) {
    progress.emplace_back(done, total);
  }),
            0);
  // An empty import ends without calling back, so a caller cannot rely on a final report to learn
  // that it is done.
  EXPECT_TRUE(progress.empty());
}

TEST_F(PinyinRepositoryWritesTest, AFailingChunkIsRolledBackWholeWhileTheOthersStay) {
  // RAISE(ABORT) makes only this one insert fail. The rows inserted before it in the same
  // transaction would stay unless the chunk is rolled back explicitly.
  harness_.fixture.exec(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON chinese_table WHEN NEW.word = '坏' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto words = numberedWords(1200);
  // Index 700 lies in the second chunk, 500 to 999. Losing it leaves 1200 - 500 = 700 words.
  words[700] = {"坏", "huai", 1};
  LogCapture log;

  std::vector<std::int64_t> done;
  EXPECT_EQ(repository_->importLexiconWords(words, [&](std::int64_t count, std::int64_t) { done.push_back(count); }),
            700);
  // The failed chunk still advances the progress: the callback tells how many words were handled,
  // the return value how many were stored.
  EXPECT_EQ(done, (std::vector<std::int64_t>{500, 1000, 1200}));
  EXPECT_EQ(integer("SELECT COUNT(*) FROM chinese_table"), 700);
  // The words right at the edges of the failed chunk are present, and its own first and last words
  // are absent.
  EXPECT_EQ(integer("SELECT COUNT(*) FROM chinese_table WHERE word IN ('词499', '词1000', '词1199')"), 3);
  EXPECT_EQ(integer("SELECT COUNT(*) FROM chinese_table WHERE word IN ('词500', '词999')"), 0);
  EXPECT_TRUE(log.contains("[Repository]"));

  // The connection is usable afterwards: no transaction was left open.
  EXPECT_EQ(repository_->insertChineseWord("好", "hao") > 0, true);
  EXPECT_EQ(integer("SELECT COUNT(*) FROM chinese_table"), 701);
}

TEST_F(PinyinRepositoryWritesTest, ImportChunksKeepOtherThreadsOutOfTheirTransaction) {
  // A write from another thread during the import must not be swept into a
  // chunk that is rolled back.
  harness_.fixture.exec(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON chinese_table WHEN NEW.word = '坏' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto words = numberedWords(500);
  // Placed last, so 499 inserts are already done when the chunk fails. This keeps the transaction
  // open as long as possible for the other thread to get in.
  words.back() = {"坏", "huai", 1};
  // Both values are shared with the writer thread and so are atomic.
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      // The writer uses the same repository and therefore the same connection. It counts only
      // inserts that were reported as successful.
      if (repository_->insertChineseWord("外" + std::to_string(i), "wai") > 0) written.fetch_add(1);
      // The short pause spreads the writes over all rounds and gives the import a chance to get
      // its turn.
      std::this_thread::sleep_for(100us);
    }
  });
  for (int round = 0; round < 5; ++round) EXPECT_EQ(repository_->importLexiconWords(words), 0);
  // The writer has to be stopped and joined before the comparison, or rows could still be added
  // between the query and the reading of the counter.
  stop = true;
  writer.join();
  // An insert caught in a chunk's rollback would have returned an id but left no row, making the
  // table's number smaller than the counter. The pinyin singles out the writer's words.
  EXPECT_EQ(integer("SELECT COUNT(*) FROM chinese_table WHERE pinyin = 'wai'"), written.load());
}

}  // namespace
}  // namespace mivela
