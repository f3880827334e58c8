#pragma once
// Builds small lexicon databases for tests and tools: a file laid out by
// LexiconSchema at the latest version, plus helpers that add rows with the
// conventions of the lexicon (pinyin abbreviation derived, traditional form
// defaulting to the simplified one). Owns its own DatabaseManager on the
// file; use from one thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "mivela/lexicon/DatabaseManager.h"
#include "mivela/lexicon/LexiconSchema.h"

namespace mivela::test {

struct ChineseRow {
  std::string word = {};
  std::string wordTrad = {};  // empty: the simplified form
  std::string pinyin = {};
  std::optional<std::string> pinyinAbbr = std::nullopt;  // absent: derived from pinyin
  std::int64_t frequency = 0;
  std::string stroke = {};
  std::int64_t updatedAt = 0;
  std::int64_t isDeleted = 0;
};

struct EnglishRow {
  std::string word = {};
  std::string pos = {};
  std::string meaning = {};
  std::string ipa = {};
  std::string example = {};
  std::string exampleCn = {};
  std::int64_t frequency = 0;
  std::string type = "top3000";
  std::int64_t typeNum = 0;
  std::string phonex = {};
  std::string wordNormalized = {};  // empty: the word lower-cased
  std::int64_t updatedAt = 0;
  std::int64_t isDeleted = 0;
};

class LexiconFixture {
 public:
  // Creates (or extends) the database at `file` with the latest layout.
  explicit LexiconFixture(const std::filesystem::path& file)
      : database_(std::make_unique<DatabaseManager>(file.string())) {
    if (!LexiconSchema::createLatest(*database_)) {
      throw std::runtime_error("cannot lay out fixture database at " + file.string());
    }
  }

  DatabaseManager& database() { return *database_; }
  const std::string& path() const { return database_->dbPath(); }

  std::int64_t addChinese(const ChineseRow& row) {
    return insertOrThrow(
        "INSERT INTO chinese_table (word, word_trad, pinyin, pinyin_abbr, frequency, stroke, updated_at, is_deleted) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {row.word, row.wordTrad.empty() ? row.word : row.wordTrad, row.pinyin,
         row.pinyinAbbr.value_or(LexiconSchema::pinyinAbbreviation(row.pinyin)), row.frequency, row.stroke,
         row.updatedAt, row.isDeleted});
  }

  std::int64_t addEnglish(const EnglishRow& row) {
    std::string normalized = row.wordNormalized;
    if (normalized.empty()) {
      for (char c : row.word) normalized.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return insertOrThrow(
        "INSERT INTO english_table (word, pos, meaning, ipa, example, example_cn, frequency, type, type_num, phonex, "
        "word_normalized, updated_at, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {row.word, row.pos, row.meaning, row.ipa, row.example, row.exampleCn, row.frequency, row.type, row.typeNum,
         row.phonex, normalized, row.updatedAt, row.isDeleted});
  }

  std::int64_t addMapping(std::int64_t cnId, std::int64_t enId, std::int64_t updatedAt = 0,
                          std::int64_t isDeleted = 0) {
    return insertOrThrow("INSERT INTO cn_en_mapping (cn_id, en_id, updated_at, is_deleted) VALUES (?, ?, ?, ?)",
                         {cnId, enId, updatedAt, isDeleted});
  }

  void addUnigram(const std::string& word, double count, std::int64_t updatedAt) {
    insertOrThrow("INSERT OR REPLACE INTO user_unigram (word, count, updated_at) VALUES (?, ?, ?)",
                  {word, count, updatedAt});
  }

  // Runs a statement that must succeed.
  void exec(const std::string& sql, const DatabaseParameters& parameters = {}) {
    if (!database_->execute(sql, parameters)) throw std::runtime_error("fixture statement failed: " + sql);
  }

 private:
  std::int64_t insertOrThrow(const std::string& sql, const DatabaseParameters& parameters) {
    const auto id = database_->insert(sql, parameters);
    if (!id) throw std::runtime_error("fixture insert failed: " + sql);
    return *id;
  }

  std::unique_ptr<DatabaseManager> database_;
};

}  // namespace mivela::test
