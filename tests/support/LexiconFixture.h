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
#include <vector>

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

struct LearningRow {
  std::optional<std::int64_t> cnId = std::nullopt;  // absent: NULL
  std::optional<std::int64_t> enId = std::nullopt;
  std::int64_t count = 1;
  std::optional<std::string> lastUsedDate = std::nullopt;  // absent: NULL
  std::optional<std::string> remindData = std::nullopt;
  std::int64_t updatedAt = 0;
  std::int64_t favorite = 0;
  std::optional<std::string> rank = std::nullopt;
  std::string categoryType = {};
  std::int64_t groupNum = 0;
  std::int64_t isDeleted = 0;
};

// One record of a packed successor list (english_assoc, word_bigram_*).
struct PackedPair {
  std::uint32_t id = 0;
  std::uint8_t weight = 0;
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

  std::int64_t addLearning(const LearningRow& row) {
    const auto orNull = [](const auto& value) -> DatabaseValue {
      if (value) return DatabaseValue(*value);
      return DatabaseValue(DatabaseNull{});
    };
    return insertOrThrow(
        "INSERT INTO learning_table (cn_id, en_id, count, last_used_date, remind_data, updated_at, favorite, rank, "
        "category_type, group_num, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {orNull(row.cnId), orNull(row.enId), row.count, orNull(row.lastUsedDate), orNull(row.remindData),
         row.updatedAt, row.favorite, orNull(row.rank), row.categoryType, row.groupNum, row.isDeleted});
  }

  void addSubEnglish(std::int64_t id, const std::string& word) {
    exec("INSERT INTO sub_english_table (id, word) VALUES (?, ?)", {id, word});
  }

  void addPrefixIndex(const std::string& prefix, const std::string& topIds) {
    exec("INSERT OR REPLACE INTO english_prefix_index (prefix, top_ids) VALUES (?, ?)", {prefix, topIds});
  }

  std::int64_t addWubi(const std::string& word, const std::string& code, std::int64_t frequency = 1) {
    return insertOrThrow("INSERT INTO wubi_table (word, wubi, frequency) VALUES (?, ?, ?)", {word, code, frequency});
  }

  void addUserBigram(const std::string& prev, const std::string& word, double count, std::int64_t updatedAt) {
    exec("INSERT OR REPLACE INTO user_bigram (prev, word, count, updated_at) VALUES (?, ?, ?, ?)",
         {prev, word, count, updatedAt});
  }

  std::int64_t addQuickCangjie(const std::string& simplified, const std::string& traditional,
                               std::optional<std::string> translation = std::nullopt) {
    return insertOrThrow(
        "INSERT INTO quickcangjie (word_simp, word_trad, translation) VALUES (?, ?, ?)",
        {simplified, traditional,
         translation ? DatabaseValue(*translation) : DatabaseValue(DatabaseNull{})});
  }

  // A model row of `table` (english_assoc, word_bigram_simplified, ...); the
  // table name is the test's own.
  void addPackedModel(const std::string& table, const std::string& w1, std::int64_t total,
                      const std::vector<PackedPair>& pairs) {
    std::vector<std::uint8_t> bytes;
    for (const auto& pair : pairs) {
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(pair.id >> shift));
      bytes.push_back(pair.weight);
    }
    addBlobModel(table, w1, total, bytes);
  }

  // As addPackedModel with raw bytes. Blobs cannot be bound, so they travel
  // as a hexadecimal literal.
  void addBlobModel(const std::string& table, const std::string& w1, std::int64_t total,
                    const std::vector<std::uint8_t>& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string literal = "X'";
    for (const auto byte : bytes) {
      literal.push_back(kHex[byte >> 4]);
      literal.push_back(kHex[byte & 0xF]);
    }
    literal += "'";
    exec("INSERT OR REPLACE INTO " + table + " (w1, total, pairs) VALUES (?, ?, " + literal + ")", {w1, total});
  }

  // A vocabulary entry of `table` (english_assoc_vocab, word_bigram_vocab_*).
  void addVocabulary(const std::string& table, const std::string& word, std::int64_t id) {
    exec("INSERT OR REPLACE INTO " + table + " (word, id) VALUES (?, ?)", {word, id});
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
