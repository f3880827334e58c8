/*
 * These tests run VocabularyStore against real database files, first a small fixture database and
 * then a copy of the lexicon the build ships. Saves and deletes answer through callbacks, so the
 * helpers start one and pump the main queue until it has answered. The tests then read the lexicon
 * tables with SQL and, where typing matters, ask the repository for candidates. Queue and store
 * share a manual clock, so timed clipboard work moves on only when a test advances it.
 */
#include "mivela/lexicon/VocabularyStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "PinyinRepositoryHarness.h"
#include "mivela/lexicon/PhonexKey.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/Pasteboard.h"
#include "mivela/platform/UserDefaults.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

// Turns the store's callback methods into blocking calls on one test thread. A test may replace
// `repository_` and then `store_`; the defaults, pasteboard and queue stay the same for the new
// store.
class VocabularyStoreTest : public ::testing::Test {
 protected:
  // The queue is bound to the thread that will pump it before the store that uses it is made.
  VocabularyStoreTest() {
    queue_.bindToCurrentThread();
    repository_ = harness_.makeRepository();
    store_ = makeStore();
  }

  // The localized text contains its key, so a test can tell from an error message which key the
  // store asked for. The store takes the current `repository_`, so after that changes a new store
  // is needed.
  std::unique_ptr<VocabularyStore> makeStore() {
    return std::make_unique<VocabularyStore>(VocabularyStore::Collaborators{
        .repository = repository_,
        .defaults = defaults_,
        .pasteboard = pasteboard_,
        .mainQueue = &queue_,
        .clock = harness_.clock,
        .localizedString = [](std::string_view key) { return "text of " + std::string(key); },
    });
  }

  // Waits for the answer before returning, because the callback writes to a local variable. The
  // check on isSaving covers rejected and failed saves as well as good ones: the flag must be down
  // again in every case.
  bool save(const std::string& chinese, const std::string& english, const std::string& abbreviation) {
    std::optional<bool> result;
    store_->savePhrase(chinese, english, abbreviation, [&](bool saved) { result = saved; });
    EXPECT_TRUE(queue_.pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*store_->isSaving);
    return result.value_or(false);
  }

  void remove(const CommonPhrase& phrase) {
    bool done = false;
    store_->deletePhrase(phrase, [&] { done = true; });
    EXPECT_TRUE(queue_.pumpUntil([&] { return done; }));
  }

  DatabaseManager& db() { return harness_.fixture.database(); }
  std::vector<DatabaseRow> rows(const std::string& sql, const DatabaseParameters& parameters = {}) {
    return db().query(sql, parameters);
  }
  // Every row of the tables a save writes, as text, to compare states of the file.
  std::string snapshot() {
    // Ordering by id makes equal states give equal strings. Only the columns named below are
    // compared, so a change of frequency, for example, does not show. A Chinese row with id 1 and
    // word 世界 starts with "chinese_table|1|世界".
    std::string out;
    for (const char* table : {"chinese_table", "english_table", "cn_en_mapping", "learning_table"}) {
      for (const auto& row : rows(std::string("SELECT * FROM ") + table + " ORDER BY id")) {
        out += table;
        for (const auto& name : {"id", "word", "pinyin_abbr", "type", "type_num", "cn_id", "en_id", "count"}) {
          // One list of names serves all four tables; a column the table does not have is skipped
          // here.
          const DatabaseValue* value = row.find(name);
          if (!value) continue;
          if (const auto number = value->integer()) out += "|" + std::to_string(*number);
          if (const auto* text = value->text()) out += "|" + *text;
        }
        out += "\n";
      }
    }
    return out;
  }

  // Order matters here: `queue_` is initialized from the harness clock, so the harness comes
  // first. `store_` comes last and is destroyed first, while the queue it points to still exists.
  test::PinyinRepositoryHarness harness_;
  std::shared_ptr<PinyinRepository> repository_;
  MainQueue queue_{harness_.clock};
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::inMemory();
  std::shared_ptr<MemoryPasteboard> pasteboard_ = std::make_shared<MemoryPasteboard>();
  std::unique_ptr<VocabularyStore> store_;
};

// The first save has blanks around both texts and an untidy abbreviation, the second has the clean
// forms. They can only meet in the same rows if the first save stored the trimmed texts.
TEST_F(VocabularyStoreTest, SavesAPhraseAsLexiconRowsAndASecondSaveCountsIt) {
  ASSERT_TRUE(save(" 你好 ", " hello ", "N H!"));
  const auto chinese = rows("SELECT id, word, word_trad, pinyin, pinyin_abbr, frequency FROM chinese_table");
  ASSERT_EQ(chinese.size(), 1u);
  EXPECT_EQ(chinese[0].text("word"), "你好");
  EXPECT_EQ(chinese[0].text("word_trad"), "你好");
  EXPECT_EQ(chinese[0].text("pinyin"), "ni hao");
  // "N H!" loses its blank and its mark and becomes lower case.
  EXPECT_EQ(chinese[0].text("pinyin_abbr"), "nh");
  const auto english = rows("SELECT id, word, type, type_num, phonex, word_normalized FROM english_table");
  ASSERT_EQ(english.size(), 1u);
  EXPECT_EQ(english[0].text("word"), "hello");
  EXPECT_EQ(english[0].text("type"), "user_added");
  EXPECT_EQ(english[0].integer("type_num"), 1);
  EXPECT_EQ(english[0].text("phonex"), phonexKey("hello"));
  EXPECT_EQ(english[0].text("word_normalized"), "hello");
  const auto learning = rows("SELECT count, category_type, group_num FROM learning_table");
  ASSERT_EQ(learning.size(), 1u);
  EXPECT_EQ(learning[0].text("category_type"), "user_added");
  EXPECT_EQ(learning[0].integer("group_num"), 1);
  EXPECT_EQ(rows("SELECT id FROM cn_en_mapping").size(), 1u);
  // Checked before front() is called below, which is undefined on an empty vector.
  ASSERT_FALSE(repository_->lookupAbbreviations("nh").empty());
  EXPECT_EQ(repository_->lookupAbbreviations("nh").front().text, "你好");
  EXPECT_EQ(store_->errorMessage->has_value(), false);

  ASSERT_TRUE(save("你好", "hello", "nh"));
  // The repeated save adds no second mapping or phrase. It brings the learning count to 2 and
  // type_num from 1 to 2, while group_num stays 1.
  EXPECT_EQ(rows("SELECT count FROM learning_table")[0].integer("count"), 2);
  EXPECT_EQ(rows("SELECT group_num FROM learning_table")[0].integer("group_num"), 1);
  EXPECT_EQ(rows("SELECT type_num FROM english_table")[0].integer("type_num"), 2);
  EXPECT_EQ(rows("SELECT id FROM cn_en_mapping").size(), 1u);
  ASSERT_EQ(store_->phrases->size(), 1u);
  EXPECT_EQ(store_->phrases->front().englishText, "hello");
  EXPECT_EQ(store_->phrases->front().chineseText, "你好");
}

TEST_F(VocabularyStoreTest, ExistingWordsKeepWhatTheyHadAndTheOutputModeDecidesTheMatch) {
  const auto shipped = harness_.fixture.addChinese({.word = "学习", .wordTrad = "學習", .pinyin = "xue xi", .frequency = 900});
  harness_.fixture.addEnglish({.word = "study", .meaning = "学习", .frequency = 50, .type = "top3000", .typeNum = 4});
  // Both words exist already. The Chinese row keeps its pinyin and frequency and takes the new
  // abbreviation; the English row keeps its meaning, but its type goes from top3000/4 to
  // user_added/1.
  ASSERT_TRUE(save("学习", "study", "Study Hard Every Day Now"));
  const auto chinese = rows("SELECT pinyin, frequency, pinyin_abbr FROM chinese_table WHERE id = ?", {shipped});
  EXPECT_EQ(chinese[0].text("pinyin"), "xue xi");
  EXPECT_EQ(chinese[0].integer("frequency"), 900);
  EXPECT_EQ(chinese[0].text("pinyin_abbr"), "studyharde");  // 20 letters keep 10
  const auto english = rows("SELECT type, type_num, meaning FROM english_table WHERE word = 'study'");
  ASSERT_EQ(english.size(), 1u);
  EXPECT_EQ(english[0].text("type"), "user_added");
  EXPECT_EQ(english[0].integer("type_num"), 1);
  EXPECT_EQ(english[0].text("meaning"), "学习");

  // Traditional output compares word_trad: the traditional text finds the shipped row.
  harness_.storedMode = 1;
  // The store holds the repository it was built with, so both are made again for the new mode to
  // take effect.
  repository_ = harness_.makeRepository();
  store_ = makeStore();
  ASSERT_TRUE(save("學習", "learn", "xx"));
  // The shipped row has 学习 as its word and 學習 only in word_trad. A save that compared the word
  // column would have added a second row.
  EXPECT_EQ(rows("SELECT id FROM chinese_table").size(), 1u);
}

TEST_F(VocabularyStoreTest, RejectedAndFailedSavesLeaveTheFileAsItWas) {
  // None of the three contains a letter from a to z, so nothing would be left of them as an
  // abbreviation.
  for (const std::string abbreviation : {"123", "你好", ""}) {
    EXPECT_FALSE(save("你好", "hello", abbreviation));
    EXPECT_EQ(*store_->errorMessage, "text of Phrase_Field_Required");
  }
  // A rejected save must stop before its first write, not merely report the error.
  EXPECT_TRUE(rows("SELECT id FROM english_table").empty());

  // With a Chinese row already there, the snapshot is not empty, and a failed save has something
  // it could wrongly change.
  harness_.fixture.addChinese({.word = "世界", .pinyin = "shi jie", .frequency = 5});
  const std::string before = snapshot();
  // The English insert fails: nothing of the save stays.
  db().execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON english_table BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(save("世界", "world", "sj"));
  EXPECT_EQ(*store_->errorMessage, "text of Phrase_Save_Failed");
  // In SQLite, RAISE(ABORT) undoes just the statement that failed and leaves an open transaction
  // open. Writes made earlier in the same save disappear only if the store rolls the whole
  // transaction back, which is what the equal snapshots show.
  EXPECT_EQ(snapshot(), before);
  db().execute("DROP TRIGGER refuse");

  // The learning row, the third write, fails: the Chinese and English rows roll back too.
  db().execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON learning_table BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(save("世界", "world", "sj"));
  EXPECT_EQ(snapshot(), before);
  // The same save now succeeds, so the earlier failures left nothing behind that blocks it, and
  // its success clears the error message they had set.
  db().execute("DROP TRIGGER refuse");
  EXPECT_TRUE(save("世界", "world", "sj"));
  EXPECT_FALSE(store_->errorMessage->has_value());
}

TEST_F(VocabularyStoreTest, DeletingAPhraseTakesBackOnlyWhatItsSaveAdded) {
  // This word is in the lexicon before any phrase uses it, while 新词 below comes in with its
  // phrase. Deleting must keep the first and remove the second.
  const auto nihao = harness_.fixture.addChinese({.word = "你好", .pinyin = "ni hao", .frequency = 700});
  // The abbreviation nhx differs from the nh expected after the delete, so an abbreviation that
  // was not put back would be noticed.
  ASSERT_TRUE(save("你好", "hi there", "nhx"));
  ASSERT_TRUE(save("新词", "brand new", "xc"));
  ASSERT_EQ(store_->phrases->size(), 2u);

  // Loops over a copy, because each delete changes the store's own list.
  for (const auto& phrase : std::vector<CommonPhrase>(*store_->phrases)) remove(phrase);
  EXPECT_TRUE(store_->phrases->empty());
  // The shipped word stays typeable with its frequency and abbreviation.
  const auto kept = rows("SELECT frequency, pinyin_abbr FROM chinese_table WHERE id = ?", {nihao});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].integer("frequency"), 700);
  EXPECT_EQ(kept[0].text("pinyin_abbr"), "nh");
  ASSERT_FALSE(repository_->lookupExact("ni hao").empty());
  EXPECT_EQ(repository_->lookupExact("ni hao").front().text, "你好");
  // Words the phrases created are gone, with their links.
  EXPECT_TRUE(rows("SELECT id FROM chinese_table WHERE word = '新词'").empty());
  // Both English texts came in with the saves, so the whole table has to be empty again.
  EXPECT_TRUE(rows("SELECT id FROM english_table").empty());
  EXPECT_TRUE(rows("SELECT id FROM cn_en_mapping").empty());
  EXPECT_TRUE(rows("SELECT id FROM learning_table").empty());

  // An existing English word gets its own type back.
  harness_.fixture.addEnglish({.word = "apple", .type = "top3000", .typeNum = 9});
  // The save marks apple as user_added; the delete has to bring back top3000 and 9, values that
  // only the row before the save had.
  ASSERT_TRUE(save("苹果", "apple", "pg"));
  remove(store_->phrases->front());
  const auto apple = rows("SELECT type, type_num FROM english_table WHERE word = 'apple'");
  ASSERT_EQ(apple.size(), 1u);
  EXPECT_EQ(apple[0].text("type"), "top3000");
  EXPECT_EQ(apple[0].integer("type_num"), 9);
}

// Phrases on a copy of the lexicon the build ships, with the shipped file
// itself as the store's list of shipped words.
class ShippedLexiconPhraseTest : public ::testing::Test {
 protected:
  // The tests work on the copy in a temporary directory, so the file the build made is never the
  // one written to.
  ShippedLexiconPhraseTest() {
    queue_.bindToCurrentThread();
    std::filesystem::copy_file(MIVELA_LEXICON_DATABASE, copy_);
  }

  struct Save {
    std::string chinese;
    std::string english;
    std::string abbreviation;
  };
  struct Typed {
    std::string abbreviation;  // empty: `pinyin` is looked up instead
    std::string pinyin;
    std::string word;
  };
  // One scenario with its own fresh database: `saves` are made, `afterSaves` executed and
  // `deleted` removed, in that order. The fields after `deleted` say what must be true at the end.
  struct Case {
    std::string name;
    std::vector<Save> saves;
    // Statements that prepare the file after the saves, as sync or an older
    // version left it.
    std::vector<std::string> afterSaves;
    // The Chinese output is switched to traditional before the delete.
    bool traditional = false;
    // Must match the list by both texts as shown at that moment, so a case with `traditional` set
    // gives the traditional form, such as 測試 for a saved 测试.
    CommonPhrase deleted;
    // Compared as a vector, so the order of the list counts too.
    std::vector<std::pair<std::string, std::string>> remaining;  // (English, Chinese) of the list
    std::vector<Typed> typed;
    std::vector<std::string> goneChinese;
    std::vector<std::string> goneEnglish;
  };

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this call, so the
  // cases after it still run.
  void run(const Case& c) {
    SCOPED_TRACE(c.name);
    // copy_file without options fails when the target exists, so the last case's file goes first.
    // Each case then starts from the shipped state.
    std::filesystem::remove(copy_);
    std::filesystem::copy_file(MIVELA_LEXICON_DATABASE, copy_);
    // The previous case may have left this at 1. The repository is given a function that reads the
    // member, so the switch further down needs no new repository.
    outputMode_ = 0;
    auto repository = std::make_shared<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [this](bool) { return ResolvedDatabasePath{.path = copy_.string(), .copied = false}; },
        .storedChineseOutputMode = [this] { return std::optional<std::int64_t>(outputMode_); },
        .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
        .clock = clock_,
        .connectInBackground = false,
    });
    VocabularyStore store(VocabularyStore::Collaborators{
        .repository = repository,
        .defaults = UserDefaults::inMemory(),
        .pasteboard = std::make_shared<MemoryPasteboard>(),
        .mainQueue = &queue_,
        .clock = clock_,
        .localizedString = [](std::string_view key) { return std::string(key); },
        .shippedLexicon = MIVELA_LEXICON_DATABASE,
    });
    // Each save has to finish before the next starts, since the cases depend on which abbreviation
    // was saved last.
    for (const Save& save : c.saves) {
      std::optional<bool> saved;
      store.savePhrase(save.chinese, save.english, save.abbreviation, [&](bool result) { saved = result; });
      ASSERT_TRUE(queue_.pumpUntil([&] { return saved.has_value(); }));
      ASSERT_TRUE(*saved) << save.english;
    }
    const auto db = repository->database();
    for (const auto& statement : c.afterSaves) {
      ASSERT_TRUE(db->execute(statement)) << statement;
    }
    // Switched only after the saves, so the phrase is stored under simplified output and deleted
    // under traditional. The reload lets the list reflect both the mode and the statements just
    // executed.
    outputMode_ = c.traditional ? 1 : 0;
    store.reloadPhrases();
    // Without this check, a case whose texts match no listed phrase could pass although its delete
    // had nothing to remove.
    ASSERT_TRUE(std::any_of(store.phrases->begin(), store.phrases->end(), [&](const CommonPhrase& phrase) {
      return phrase.englishText == c.deleted.englishText && phrase.chineseText == c.deleted.chineseText;
    })) << "the list shows the phrase deleted";
    bool done = false;
    store.deletePhrase(c.deleted, [&] { done = true; });
    ASSERT_TRUE(queue_.pumpUntil([&] { return done; }));

    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& phrase : *store.phrases) listed.emplace_back(phrase.englishText, phrase.chineseText);
    EXPECT_EQ(listed, c.remaining);
    for (const Typed& typed : c.typed) {
      // Asks the repository instead of the tables, so a word counts as kept only if it can still
      // be typed. An empty abbreviation selects the lookup by full pinyin.
      const auto candidates = typed.abbreviation.empty() ? repository->lookupExact(typed.pinyin)
                                                         : repository->lookupAbbreviations(typed.abbreviation);
      EXPECT_TRUE(std::any_of(candidates.begin(), candidates.end(),
                              [&](const Candidate& candidate) { return candidate.text == typed.word; }))
          << typed.word << " by " << typed.abbreviation << typed.pinyin;
    }
    for (const auto& word : c.goneChinese) {
      EXPECT_TRUE(db->query("SELECT id FROM chinese_table WHERE word = ?", {word}).empty()) << word;
    }
    for (const auto& word : c.goneEnglish) {
      EXPECT_TRUE(db->query("SELECT id FROM english_table WHERE word = ?", {word}).empty()) << word;
    }
    // A shipped English word no phrase uses any more has its shipped type
    // back, and no record of a deleted save is left.
    std::set<std::string> remainingEnglish;
    // An English text still used by another phrase is left out of the type check. When mivela is
    // saved for 米维拉 and 新米拉 and the first is deleted, the second still needs it.
    for (const auto& [english, chinese] : c.remaining) remainingEnglish.insert(english);
    // Opened read-only because later cases are copied from this same file.
    DatabaseManager shipped(MIVELA_LEXICON_DATABASE, DatabaseManager::Access::readOnly);
    for (const Save& save : c.saves) {
      if (remainingEnglish.contains(save.english)) continue;
      const std::string typeOf = "SELECT type, type_num FROM english_table WHERE word = ? LIMIT 1";
      const auto original = shipped.query(typeOf, {save.english});
      // The shipped lexicon does not have this text, so there is no type to return to;
      // `goneEnglish` covers its removal.
      if (original.empty()) continue;
      const auto now = db->query(typeOf, {save.english});
      ASSERT_EQ(now.size(), 1u) << save.english;
      EXPECT_EQ(now[0].text("type"), original[0].text("type")) << save.english;
      EXPECT_EQ(now[0].integer("type_num"), original[0].integer("type_num")) << save.english;
    }
    // Looks at the English text alone. Cases that empty this table in `afterSaves` pass as long as
    // the delete adds no record.
    for (const auto& origin : db->query("SELECT en_word, cn_word FROM user_phrase_origin")) {
      EXPECT_TRUE(remainingEnglish.contains(origin.text("en_word").value_or("")))
          << "a save of " << origin.text("en_word").value_or("") << "/" << origin.text("cn_word").value_or("");
    }
  }

  // `copy_` is built from `dir_` and `queue_` from `clock_`, so each must stay below the member it
  // needs.
  test::TempDir dir_;
  std::filesystem::path copy_ = dir_ / "keyboard.db";
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  MainQueue queue_{clock_};
  std::int64_t outputMode_ = 0;
};

TEST_F(ShippedLexiconPhraseTest, DeletingOnePhraseKeepsTheOtherPhrasesAndEveryShippedWord) {
  // Both phrases share one Chinese row, which has a single abbreviation column. The second save
  // puts mvl in place of mwl, so deleting the second phrase must bring mwl back, while deleting
  // the first must leave mvl alone.
  const std::vector<Save> twoOnOneWord = {{"米维拉", "mivela", "mwl"}, {"米维拉", "mvl app", "mvl"}};
  // Cases that empty user_phrase_origin take away the record of what a save changed, so the
  // outcome must come from elsewhere: 你好 has to get nh back in place of hlm, while 米维拉, absent
  // from the shipped lexicon, has to go. 琵琶 has no English pairs, so missing pairs must not be
  // taken as a sign of a user's word. The phrase without a Chinese side has lost its link to 米维拉,
  // so its delete must leave that word typeable.
  const std::vector<Case> cases = {
      {.name = "two phrases on a new word, the first deleted",
       .saves = twoOnOneWord,
       .afterSaves = {},
       .deleted = {.englishText = "mivela", .chineseText = "米维拉"},
       .remaining = {{"mvl app", "米维拉"}},
       .typed = {{.abbreviation = "mvl", .pinyin = "", .word = "米维拉"}},
       .goneChinese = {},
       .goneEnglish = {"mivela"}},
      {.name = "two phrases on a new word, the second deleted",
       .saves = twoOnOneWord,
       .afterSaves = {},
       .deleted = {.englishText = "mvl app", .chineseText = "米维拉"},
       .remaining = {{"mivela", "米维拉"}},
       .typed = {{.abbreviation = "mwl", .pinyin = "", .word = "米维拉"}},
       .goneChinese = {},
       .goneEnglish = {"mvl app"}},
      {.name = "one English text on two new words",
       .saves = {{"米维拉", "mivela", "mwl"}, {"新米拉", "mivela", "xml"}},
       .afterSaves = {},
       .deleted = {.englishText = "mivela", .chineseText = "米维拉"},
       .remaining = {{"mivela", "新米拉"}},
       .typed = {{.abbreviation = "xml", .pinyin = "", .word = "新米拉"}},
       .goneChinese = {"米维拉"},
       .goneEnglish = {}},
      {.name = "the last phrase of a new word takes it",
       .saves = {{"米维拉", "mivela", "mwl"}},
       .afterSaves = {},
       .deleted = {.englishText = "mivela", .chineseText = "米维拉"},
       .remaining = {},
       .typed = {},
       .goneChinese = {"米维拉"},
       .goneEnglish = {"mivela"}},
      {.name = "a shipped word in a phrase whose save was not recorded",
       .saves = {{"你好", "hello mivela", "hlm"}},
       .afterSaves = {"DELETE FROM user_phrase_origin"},
       .deleted = {.englishText = "hello mivela", .chineseText = "你好"},
       .remaining = {},
       .typed = {{.abbreviation = "", .pinyin = "ni hao", .word = "你好"},
                 {.abbreviation = "nh", .pinyin = "", .word = "你好"}},
       .goneChinese = {},
       .goneEnglish = {"hello mivela"}},
      {.name = "a new word in a phrase whose save was not recorded",
       .saves = {{"米维拉", "mivela", "mwl"}},
       .afterSaves = {"DELETE FROM user_phrase_origin"},
       .deleted = {.englishText = "mivela", .chineseText = "米维拉"},
       .remaining = {},
       .typed = {},
       .goneChinese = {"米维拉"},
       .goneEnglish = {"mivela"}},
      {.name = "a phrase without a Chinese side",
       .saves = {{"米维拉", "only english", "mwl"}},
       .afterSaves = {"DELETE FROM user_phrase_origin",
                      "DELETE FROM cn_en_mapping WHERE en_id = "
                      "(SELECT id FROM english_table WHERE word = 'only english')",
                      "UPDATE learning_table SET cn_id = NULL WHERE en_id = "
                      "(SELECT id FROM english_table WHERE word = 'only english')"},
       .deleted = {.englishText = "only english", .chineseText = ""},
       .remaining = {},
       .typed = {{.abbreviation = "mwl", .pinyin = "", .word = "米维拉"}},
       .goneChinese = {},
       .goneEnglish = {"only english"}},
      {.name = "a phrase deleted after the switch to traditional output",
       .saves = {{"测试", "rl switch", "rl"}},
       .afterSaves = {},
       .traditional = true,
       .deleted = {.englishText = "rl switch", .chineseText = "測試"},
       .remaining = {},
       .typed = {{.abbreviation = "cs", .pinyin = "", .word = "測試"}},
       .goneChinese = {},
       .goneEnglish = {"rl switch"}},
      {.name = "a shipped English word with shipped pairs in a phrase whose save was not recorded",
       .saves = {{"米维拉", "hello", "mwl"}},
       .afterSaves = {"DELETE FROM user_phrase_origin"},
       .deleted = {.englishText = "hello", .chineseText = "米维拉"},
       .remaining = {},
       .typed = {{.abbreviation = "", .pinyin = "ni hao", .word = "你好"}},
       .goneChinese = {"米维拉"},
       .goneEnglish = {}},
      {.name = "a shipped word without English pairs in a phrase whose save was not recorded",
       .saves = {{"琵琶", "pipa lute", "pipa"}},
       .afterSaves = {"DELETE FROM user_phrase_origin"},
       .deleted = {.englishText = "pipa lute", .chineseText = "琵琶"},
       .remaining = {},
       .typed = {{.abbreviation = "", .pinyin = "pi pa", .word = "琵琶"},
                 {.abbreviation = "pp", .pinyin = "", .word = "琵琶"}},
       .goneChinese = {},
       .goneEnglish = {"pipa lute"}},
  };
  ASSERT_TRUE(std::filesystem::exists(MIVELA_LEXICON_DATABASE)) << "the build makes " << MIVELA_LEXICON_DATABASE;
  for (const Case& c : cases) run(c);
}

TEST(VocabularyStoreTextTest, EnglishPhrasesAndAbbreviations) {
  // Punctuation, brackets and blanks are allowed, but an empty text is not, and one letter outside
  // ASCII, the ï of naïve, is enough to refuse a text.
  const std::vector<std::pair<std::string, bool>> english = {
      {"Hello, world!", true}, {"", false}, {"naïve", false}, {"你好", false}, {"(a-b) it's ok?", true}};
  for (const auto& [text, expected] : english) EXPECT_EQ(VocabularyStore::isEnglishPhrase(text), expected) << text;
  // The hyphen, digits, blanks and é are dropped, not replaced: A, b, C, d and f remain and become
  // lower case. The next text has 14 letters and is cut after the tenth, j.
  EXPECT_EQ(VocabularyStore::normalizedAbbreviation("Ab-Cd 12 éf"), "abcdf");
  EXPECT_EQ(VocabularyStore::normalizedAbbreviation("ABCDEFGHIJKLMN"), "abcdefghij");
}

TEST_F(VocabularyStoreTest, ClipboardRefreshAndClear) {
  pasteboard_->setContent({"copied"}, {"text/plain"});
  // The interval of one second runs on the manual clock, so advancing it by a second and pumping
  // makes the next look at the pasteboard due.
  store_->clipboard().startMonitoring(store_->refreshClipboardItems(), 1.0);
  pasteboard_->setContent({"second"}, {"text/plain"});
  harness_.clock->advance(std::chrono::seconds(1));
  queue_.pump();
  // The text copied before monitoring began counts as well, and the newest item comes first.
  ASSERT_EQ(store_->clipboardItems->size(), 2u);
  EXPECT_EQ(store_->clipboardItems->front().text, "second");

  // The pasteboard still holds "second" after this, so a later look that compared only with the
  // emptied history would bring it back.
  store_->clearClipboardHistory();
  EXPECT_TRUE(store_->clipboardItems->empty());
  // What is on the pasteboard now is not imported again.
  harness_.clock->advance(std::chrono::seconds(1));
  queue_.pump();
  // Reads the stored history as well, since an empty list in the store alone would not show that
  // nothing was saved again.
  EXPECT_TRUE(store_->clipboard().loadHistory().empty());

  // A refresh that arrives after the store is gone does nothing.
  auto refresh = store_->refreshClipboardItems();
  // The callback is fetched while the store exists and called after it is destroyed, so it must
  // notice that its store is gone. The last pump runs anything the call may still have posted.
  store_->clipboard().stopMonitoring();
  store_.reset();
  refresh();
  queue_.pump();
}

}  // namespace
}  // namespace mivela
