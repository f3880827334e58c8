/*
 * Checks the database layout that LexiconSchema writes and the string helpers beside it. The
 * layout tests work on a real SQLite file in a temporary folder, so key conflicts and the version
 * number come from SQLite itself. One compares the created names with expected lists; another
 * tries the natural key of Chinese rows with refused, accepted and merging inserts. The last two
 * tests need no database, as they only look at returned text.
 */
#include "mivela/lexicon/LexiconSchema.h"

#include <gtest/gtest.h>

#include <set>

#include "mivela/lexicon/DatabaseManager.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

std::set<std::string> namesOf(DatabaseManager& db, const std::string& type) {
  std::set<std::string> names;
  // Callers only ask whether a name is contained, so entries that SQLite adds by itself, such as
  // automatic indexes, do no harm.
  for (const auto& row : db.query("SELECT name FROM sqlite_master WHERE type = ?", {type})) {
    if (auto name = row.text("name")) names.insert(*name);
  }
  return names;
}

TEST(LexiconSchemaTest, LaysOutTheLatestVersionAndCanRunAgain) {
  test::TempDir dir;
  DatabaseManager db((dir / "keyboard.db").string());
  ASSERT_TRUE(LexiconSchema::createLatest(db));
  ASSERT_TRUE(LexiconSchema::createLatest(db));  // every statement is idempotent

  // A new SQLite file has user_version 0, so this holds only if createLatest stamps the number
  // itself.
  EXPECT_EQ(db.query("PRAGMA user_version")[0].integer("user_version"), LexiconSchema::kLatestVersion);
  const auto tables = namesOf(db, "table");
  for (const char* table :
       {"chinese_table", "english_table", "cn_en_mapping", "learning_table", "sub_english_table",
        "sub_english_sentence_table", "english_prefix_index", "rare_chinese_table", "quickcangjie", "wubi_table",
        "word_bigram_simplified", "word_bigram_vocab_simplified", "english_assoc", "english_assoc_vocab",
        "hanzi_tone", "rare_tone", "word_category_mapping", "user_unigram", "user_bigram", "daily_progress"}) {
    EXPECT_TRUE(tables.contains(table)) << table;
  }
  // Version 19 dropped the character bigram tables, so a fresh layout must not bring them back.
  EXPECT_FALSE(tables.contains("bigram_simplified"));
  EXPECT_FALSE(tables.contains("bigram_traditional"));

  const auto indexes = namesOf(db, "index");
  for (const char* index :
       {"idx_chinese_sync_anchor", "idx_chinese_word", "idx_chinese_word_trad", "idx_chinese_table_updated_at",
        "idx_stroke_partial", "idx_pinyin_update_freq", "idx_abbr_covering", "idx_learning_latest", "idx_wubi_code",
        "idx_wubi_word", "idx_word_bigram_vocab_simplified_id", "idx_english_assoc_vocab_id", "idx_wcm_en_id",
        "idx_wcm_type", "idx_wcm_type_num"}) {
    EXPECT_TRUE(indexes.contains(index)) << index;
  }
  EXPECT_FALSE(indexes.contains("idx_abbr_update_freq"));
  EXPECT_FALSE(indexes.contains("idx_chinese_pinyin"));
}

TEST(LexiconSchemaTest, ChineseRowsAreKeyedByWordAndPinyin) {
  test::TempDir dir;
  test::LexiconFixture fixture(dir / "keyboard.db");
  auto& db = fixture.database();
  fixture.addChinese({.word = "中国", .pinyin = "zhong guo", .frequency = 500});
  EXPECT_FALSE(db.insert("INSERT INTO chinese_table (word, pinyin) VALUES (?, ?)", {"中国", "zhong guo"}));
  // The same word with another reading is another row.
  EXPECT_TRUE(db.insert("INSERT INTO chinese_table (word, pinyin) VALUES (?, ?)", {"中国", "zhong gu"}));
  // Writers that may meet the row upsert on the natural key and keep one row.
  EXPECT_TRUE(db.execute(
      "INSERT INTO chinese_table (word, pinyin, frequency) VALUES (?, ?, ?) "
      "ON CONFLICT (word, pinyin) DO UPDATE SET frequency = MAX(frequency, excluded.frequency)",
      {"中国", "zhong guo", 900}));
  // The larger of 500 and 900 stays. The upsert sets frequency alone, so updated_at and is_deleted
  // remain as they were.
  auto rows = db.query("SELECT frequency, updated_at, is_deleted FROM chinese_table WHERE pinyin = 'zhong guo'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].integer("frequency"), 900);
  EXPECT_EQ(rows[0].integer("updated_at"), 0);
  EXPECT_EQ(rows[0].integer("is_deleted"), 0);
}

TEST(LexiconSchemaTest, WordBigramTablesTakeOnlyModelNames) {
  EXPECT_EQ(LexiconSchema::wordBigramVocabIdIndex("traditional"),
            "CREATE INDEX IF NOT EXISTS idx_word_bigram_vocab_traditional_id ON word_bigram_vocab_traditional (id)");
  // SQL cannot bind a table name as a parameter, so the model name becomes part of the statement
  // text; a name that is not a model gives an empty string instead.
  EXPECT_TRUE(LexiconSchema::wordBigramModelTable("x; DROP TABLE chinese_table").empty());
  EXPECT_TRUE(LexiconSchema::wordBigramVocabTable("").empty());
}

TEST(LexiconSchemaTest, PinyinAbbreviation) {
  // Each syllable gives its first letter, but zh, ch and sh keep both: "chang cheng" becomes chch.
  // Capitals are folded, Ü included, and a run of blanks separates like a single one.
  const std::pair<std::string, std::string> cases[] = {
      {"zhong guo", "zhg"},       {"chang cheng", "chch"}, {"shang hai", "shh"}, {"zi ge", "zg"},
      {"Zhong  GUO ren", "zhgr"}, {" a  b ", "ab"},        {"", ""},             {"lü xing", "lx"},
      {"Ü e", "üe"},              {"z", "z"},              {"h", "h"},
  };
  for (const auto& [pinyin, abbreviation] : cases) {
    SCOPED_TRACE(pinyin);
    EXPECT_EQ(LexiconSchema::pinyinAbbreviation(pinyin), abbreviation);
  }
}

}  // namespace
}  // namespace mivela
