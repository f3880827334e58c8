#pragma once
// Databases for the migration tests, written with a plain SQLite connection
// (rollback journal, as an older file may be): the layout an older version of
// the program left behind, the patch database that ships with the programs,
// and small readers to check the result. Use from one thread.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "mivela/lexicon/LexiconSchema.h"

namespace mivela::test {

class RawDatabase {
 public:
  explicit RawDatabase(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      sqlite3_close_v2(db_);
      throw std::runtime_error("cannot open " + path.string());
    }
  }
  ~RawDatabase() { sqlite3_close_v2(db_); }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  sqlite3* handle() const { return db_; }

  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string error = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("statement failed: " + sql + ": " + error);
    }
  }

  // Every row, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot prepare " + sql + ": " + sqlite3_errmsg(db_));
    }
    std::vector<std::vector<std::string>> result;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row.emplace_back(text ? text : "NULL");
      }
      result.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return result;
  }

  std::int64_t integer(const std::string& sql) {
    const auto result = rows(sql);
    if (result.empty() || result.front().empty()) throw std::runtime_error("no value from " + sql);
    return std::stoll(result.front().front());
  }

  // One column of every row.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> values;
    for (auto& row : rows(sql)) values.push_back(row.at(0));
    return values;
  }

  bool has(const std::string& type, const std::string& name) {
    return integer("SELECT COUNT(*) FROM sqlite_master WHERE type = '" + type + "' AND name = '" + name + "'") > 0;
  }
  bool hasTable(const std::string& name) { return has("table", name); }
  bool hasIndex(const std::string& name) { return has("index", name); }
  int userVersion() { return static_cast<int>(integer("PRAGMA user_version")); }
  void setUserVersion(int version) { exec("PRAGMA user_version = " + std::to_string(version)); }

 private:
  sqlite3* db_ = nullptr;
};

// The layout that version 18 of the program left: the synchronised tables
// with the old pinyin index, the reference tables and the retired character
// bigram tables; nothing that a step from V19 on creates.
inline void layOutVersion18(RawDatabase& db) {
  for (std::string_view sql : {LexiconSchema::kChineseTable, LexiconSchema::kEnglishTable,
                               LexiconSchema::kCnEnMappingTable, LexiconSchema::kLearningTable,
                               LexiconSchema::kSubEnglishTable, LexiconSchema::kSubEnglishSentenceTable,
                               LexiconSchema::kEnglishPrefixIndexTable, LexiconSchema::kRareChineseTable,
                               LexiconSchema::kQuickCangjieTable}) {
    db.exec(std::string(sql));
  }
  db.exec("CREATE INDEX idx_chinese_pinyin ON chinese_table (pinyin)");
  db.exec("CREATE TABLE bigram_simplified (w1 TEXT, w2 TEXT, count INTEGER)");
  db.exec("CREATE TABLE bigram_traditional (w1 TEXT, w2 TEXT, count INTEGER)");
  db.setUserVersion(18);
}

// Version 19 added the word-bigram model and dropped the character bigrams.
inline void layOutVersion19(RawDatabase& db) {
  layOutVersion18(db);
  db.exec("DROP TABLE bigram_simplified");
  db.exec("DROP TABLE bigram_traditional");
  db.exec(LexiconSchema::wordBigramModelTable("simplified"));
  db.exec(LexiconSchema::wordBigramVocabTable("simplified"));
  db.exec("INSERT INTO word_bigram_simplified VALUES ('旧', 1, X'0100000001')");
  db.exec("INSERT INTO word_bigram_vocab_simplified VALUES ('旧', 1)");
  db.setUserVersion(19);
}

// The latest layout at an older version number, for runs that start late.
inline void layOutLatestAs(RawDatabase& db, int version) {
  db.exec("BEGIN");
  for (const auto& sql : LexiconSchema::latestStatements()) db.exec(sql);
  db.exec("COMMIT");
  db.setUserVersion(version);
}

// The shipped patch database: the latest layout with a little of every kind
// of shipped data, and the list of bad translation pairs.
inline void writePatch(RawDatabase& db, bool withBlacklist = true) {
  layOutLatestAs(db, 35);
  db.exec(
      "INSERT INTO chinese_table (id, word, word_trad, pinyin, pinyin_abbr, frequency) VALUES "
      "(1, '你好', '你好', 'ni hao', 'nh', 50000), (2, '电脑', '電腦', 'dian nao', 'dn', 30000), "
      "(3, '苹果', '蘋果', 'ping guo', 'pg', 20000), (4, '朋友', '朋友', 'peng you', 'py', 10000), "
      "(5, '新词', '新詞', 'xin ci', 'xc', 100), (6, '好友', '好友', 'hao you', 'hy', 900)");
  db.exec(
      "INSERT INTO english_table (id, word, type, type_num, word_normalized) VALUES "
      "(1, 'selfie', 'top10000', 7, 'selfie'), (2, 'hello', 'top3000', 1, 'hello'), "
      "(3, 'computer', 'top3000', 2, 'computer'), (4, 'apple', 'top3000', 3, 'apple'), "
      "(5, 'friend', 'top3000', 4, 'friend'), (6, 'neologism', 'top30000', 5, 'neologism')");
  db.exec(
      "INSERT INTO cn_en_mapping (cn_id, en_id) VALUES (1, 2), (2, 3), (3, 4), (4, 5), (5, 6), (6, 5)");
  db.exec("INSERT INTO sub_english_table (id, word) VALUES (1, 'aardvark'), (2, 'zeitgeist')");
  db.exec("INSERT INTO english_assoc VALUES ('hello', 9, X'0200000009')");
  db.exec("INSERT INTO english_assoc_vocab VALUES ('world', 2)");
  db.exec("INSERT INTO word_bigram_simplified VALUES ('你好', 5, X'0100000005'), ('电脑', 3, X'0200000003')");
  db.exec("INSERT INTO word_bigram_vocab_simplified VALUES ('世界', 1), ('游戏', 2)");
  db.exec("INSERT INTO wubi_table (word, wubi, frequency) VALUES ('你', 'wq', 10), ('好', 'vb', 9), ('工', 'a', 8)");
  db.exec("INSERT INTO rare_chinese_table (id, word, pinyin, frequency) VALUES (1, '㐀', 'qiu', 1), (2, '㐁', 'tian', 2)");
  db.exec("INSERT INTO hanzi_tone VALUES (1, 3, 100), (1, 2, 5)");
  db.exec("INSERT INTO rare_tone VALUES (2, 1)");
  db.exec("INSERT INTO word_category_mapping (en_id, type, type_num) VALUES (2, 'cet4', 1), (3, 'cet4', 2)");
  if (withBlacklist) {
    db.exec("CREATE TABLE bad_mapping_blacklist (cn TEXT, en TEXT)");
    db.exec("INSERT INTO bad_mapping_blacklist VALUES ('电脑', 'apple')");
  }
}

}  // namespace mivela::test
