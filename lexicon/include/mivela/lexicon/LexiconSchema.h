#pragma once
// The layout of the lexicon database "keyboard.db" at its latest version: the
// statements that create every table and index, and the pinyin-abbreviation
// rule of its `pinyin_abbr` column. Shared by the schema migrator, the data
// generator and test fixtures so the layout is written down once. Pure; any
// thread.

#include <string>
#include <string_view>
#include <vector>

namespace mivela {

class DatabaseManager;

class LexiconSchema {
 public:
  // A file whose `PRAGMA user_version` is this or more needs no migration.
  static constexpr int kLatestVersion = 36;

  // Shipped lexicon tables that also hold the user's rows (synchronised).
  static constexpr std::string_view kChineseTable =
      "CREATE TABLE IF NOT EXISTS chinese_table ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, word TEXT, word_trad TEXT, pinyin TEXT, "
      "pinyin_abbr TEXT, frequency INTEGER DEFAULT 0, stroke TEXT, "
      "updated_at INTEGER DEFAULT 0, is_deleted INTEGER DEFAULT 0)";
  static constexpr std::string_view kEnglishTable =
      "CREATE TABLE IF NOT EXISTS english_table ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, word TEXT, pos TEXT, meaning TEXT, ipa TEXT, "
      "example TEXT, example_cn TEXT, frequency INTEGER DEFAULT 0, type TEXT, type_num INTEGER DEFAULT 0, "
      "phonex TEXT, word_normalized TEXT, updated_at INTEGER DEFAULT 0, is_deleted INTEGER DEFAULT 0)";
  static constexpr std::string_view kCnEnMappingTable =
      "CREATE TABLE IF NOT EXISTS cn_en_mapping ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, cn_id INTEGER, en_id INTEGER, "
      "updated_at INTEGER DEFAULT 0, is_deleted INTEGER DEFAULT 0, UNIQUE (cn_id, en_id))";
  static constexpr std::string_view kLearningTable =
      "CREATE TABLE IF NOT EXISTS learning_table ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, cn_id INTEGER, en_id INTEGER, rank NUMERIC, "
      "favorite INTEGER DEFAULT 0, mark TEXT, remind_data TEXT, photo_identifier TEXT, photo_path TEXT, "
      "last_used_date TEXT, count INTEGER DEFAULT 0, category_type TEXT, group_num INTEGER, "
      "updated_at INTEGER DEFAULT 0, is_deleted INTEGER DEFAULT 0, UNIQUE (cn_id, en_id))";

  // Indexes of chinese_table.
  static constexpr std::string_view kChineseSyncAnchorIndex =
      "CREATE UNIQUE INDEX IF NOT EXISTS idx_chinese_sync_anchor ON chinese_table (word, pinyin)";
  static constexpr std::string_view kChineseWordIndex =
      "CREATE INDEX IF NOT EXISTS idx_chinese_word ON chinese_table (word)";
  static constexpr std::string_view kChineseWordTradIndex =
      "CREATE INDEX IF NOT EXISTS idx_chinese_word_trad ON chinese_table (word_trad)";
  static constexpr std::string_view kChineseUpdatedAtIndex =
      "CREATE INDEX IF NOT EXISTS idx_chinese_table_updated_at ON chinese_table (updated_at)";
  static constexpr std::string_view kStrokePartialIndex =
      "CREATE INDEX IF NOT EXISTS idx_stroke_partial ON chinese_table (stroke, frequency DESC) "
      "WHERE stroke IS NOT NULL";
  // Covers the exact-reading lookups: the candidate columns of either output
  // mode and the tombstone are read from the index, not from the table.
  static constexpr std::string_view kPinyinUpdateFreqIndex =
      "CREATE INDEX IF NOT EXISTS idx_pinyin_update_freq ON chinese_table "
      "(pinyin, updated_at DESC, frequency DESC, is_deleted, word, word_trad)";
  static constexpr std::string_view kAbbrCoveringIndex =
      "CREATE INDEX IF NOT EXISTS idx_abbr_covering ON chinese_table "
      "(pinyin_abbr, updated_at DESC, frequency DESC, pinyin)";
  // Created by an older version and dropped again; not part of the latest layout.
  static constexpr std::string_view kRetiredAbbrUpdateFreqIndex =
      "CREATE INDEX IF NOT EXISTS idx_abbr_update_freq ON chinese_table "
      "(pinyin_abbr, updated_at DESC, frequency DESC)";

  // The live mappings of a Chinese row, newest first: the translation of a
  // candidate row reads them without visiting the mapping table.
  static constexpr std::string_view kCnEnMappingLiveIndex =
      "CREATE INDEX IF NOT EXISTS idx_cn_en_mapping_live ON cn_en_mapping "
      "(cn_id, updated_at DESC, en_id) WHERE is_deleted = 0";

  static constexpr std::string_view kLearningLatestIndex =
      "CREATE INDEX IF NOT EXISTS idx_learning_latest ON learning_table "
      "(en_id, last_used_date DESC, id DESC) WHERE is_deleted = 0";

  // Shipped reference tables.
  static constexpr std::string_view kSubEnglishTable =
      "CREATE TABLE IF NOT EXISTS sub_english_table (id INTEGER PRIMARY KEY, word TEXT)";
  static constexpr std::string_view kSubEnglishSentenceTable =
      "CREATE TABLE IF NOT EXISTS sub_english_sentence_table (id INTEGER PRIMARY KEY, word TEXT, meaning TEXT)";
  static constexpr std::string_view kEnglishPrefixIndexTable =
      "CREATE TABLE IF NOT EXISTS english_prefix_index (prefix TEXT PRIMARY KEY, top_ids TEXT)";
  static constexpr std::string_view kRareChineseTable =
      "CREATE TABLE IF NOT EXISTS rare_chinese_table (id INTEGER PRIMARY KEY, word TEXT, pinyin TEXT, "
      "cangjie TEXT, sucheng TEXT, frequency INTEGER DEFAULT 0)";
  static constexpr std::string_view kQuickCangjieTable =
      "CREATE TABLE IF NOT EXISTS quickcangjie (id INTEGER PRIMARY KEY, word_simp TEXT, word_trad TEXT, "
      "cangjie TEXT, sucheng TEXT, frequency INTEGER DEFAULT 0, translation TEXT)";
  static constexpr std::string_view kWubiTable =
      "CREATE TABLE IF NOT EXISTS wubi_table (id INTEGER PRIMARY KEY AUTOINCREMENT, word TEXT NOT NULL, "
      "wubi TEXT NOT NULL, frequency INTEGER NOT NULL DEFAULT 1)";
  static constexpr std::string_view kWubiCodeIndex =
      "CREATE INDEX IF NOT EXISTS idx_wubi_code ON wubi_table (wubi, frequency DESC)";
  static constexpr std::string_view kWubiWordIndex =
      "CREATE INDEX IF NOT EXISTS idx_wubi_word ON wubi_table (word)";
  static constexpr std::string_view kEnglishAssocTable =
      "CREATE TABLE IF NOT EXISTS english_assoc (w1 TEXT PRIMARY KEY, total INTEGER NOT NULL, "
      "pairs BLOB NOT NULL) WITHOUT ROWID";
  static constexpr std::string_view kEnglishAssocVocabTable =
      "CREATE TABLE IF NOT EXISTS english_assoc_vocab (word TEXT PRIMARY KEY, id INTEGER NOT NULL) WITHOUT ROWID";
  static constexpr std::string_view kEnglishAssocVocabIdIndex =
      "CREATE INDEX IF NOT EXISTS idx_english_assoc_vocab_id ON english_assoc_vocab (id)";
  static constexpr std::string_view kHanziToneTable =
      "CREATE TABLE IF NOT EXISTS hanzi_tone (cn_id INTEGER NOT NULL, tone INTEGER NOT NULL, "
      "tone_freq INTEGER NOT NULL, PRIMARY KEY (cn_id, tone))";
  static constexpr std::string_view kRareToneTable =
      "CREATE TABLE IF NOT EXISTS rare_tone (rare_id INTEGER NOT NULL, tone INTEGER NOT NULL, "
      "PRIMARY KEY (rare_id, tone))";
  static constexpr std::string_view kWordCategoryMappingTable =
      "CREATE TABLE IF NOT EXISTS word_category_mapping (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "en_id INTEGER NOT NULL, type TEXT NOT NULL, type_num INTEGER NOT NULL, "
      "updated_at INTEGER DEFAULT 0, is_deleted INTEGER DEFAULT 0, "
      "FOREIGN KEY (en_id) REFERENCES english_table (id), UNIQUE (type, type_num))";
  static constexpr std::string_view kWordCategoryEnIdIndex =
      "CREATE INDEX IF NOT EXISTS idx_wcm_en_id ON word_category_mapping (en_id)";
  static constexpr std::string_view kWordCategoryTypeIndex =
      "CREATE INDEX IF NOT EXISTS idx_wcm_type ON word_category_mapping (type)";
  static constexpr std::string_view kWordCategoryTypeNumIndex =
      "CREATE INDEX IF NOT EXISTS idx_wcm_type_num ON word_category_mapping (type, type_num)";

  // Local user-model tables (never synchronised).
  static constexpr std::string_view kUserUnigramTable =
      "CREATE TABLE IF NOT EXISTS user_unigram (word TEXT PRIMARY KEY, count REAL NOT NULL, "
      "updated_at INTEGER NOT NULL) WITHOUT ROWID";
  static constexpr std::string_view kUserBigramTable =
      "CREATE TABLE IF NOT EXISTS user_bigram (prev TEXT NOT NULL, word TEXT NOT NULL, count REAL NOT NULL, "
      "updated_at INTEGER NOT NULL, PRIMARY KEY (prev, word)) WITHOUT ROWID";
  static constexpr std::string_view kDailyProgressTable =
      "CREATE TABLE IF NOT EXISTS daily_progress (date TEXT PRIMARY KEY, passive_count INTEGER DEFAULT 0, "
      "active_count INTEGER DEFAULT 0, new_count INTEGER DEFAULT 0, touched_count INTEGER DEFAULT 0, "
      "seconds INTEGER DEFAULT 0, goal INTEGER DEFAULT 0, state INTEGER DEFAULT 0)";

  // Indexes the shipped database carries for the lookups of the English,
  // translation, learning and shape-code tables.
  static constexpr std::string_view kSupportingIndexes[] = {
      "CREATE INDEX IF NOT EXISTS idx_english_word ON english_table (word)",
      "CREATE INDEX IF NOT EXISTS idx_english_word_normalized ON english_table (word_normalized)",
      "CREATE INDEX IF NOT EXISTS idx_english_phonex ON english_table (phonex)",
      "CREATE INDEX IF NOT EXISTS idx_english_type_num ON english_table (type, type_num)",
      "CREATE INDEX IF NOT EXISTS idx_english_updated_at ON english_table (updated_at)",
      "CREATE INDEX IF NOT EXISTS idx_cn_en_mapping_en_id ON cn_en_mapping (en_id)",
      "CREATE INDEX IF NOT EXISTS idx_cn_en_mapping_updated_at ON cn_en_mapping (updated_at)",
      "CREATE INDEX IF NOT EXISTS idx_learning_cn_id ON learning_table (cn_id)",
      "CREATE INDEX IF NOT EXISTS idx_learning_updated_at ON learning_table (updated_at)",
      "CREATE INDEX IF NOT EXISTS idx_sub_english_word ON sub_english_table (word)",
      "CREATE INDEX IF NOT EXISTS idx_rare_chinese_cangjie ON rare_chinese_table (cangjie)",
      "CREATE INDEX IF NOT EXISTS idx_rare_chinese_sucheng ON rare_chinese_table (sucheng)",
      "CREATE INDEX IF NOT EXISTS idx_quickcangjie_cangjie ON quickcangjie (cangjie)",
      "CREATE INDEX IF NOT EXISTS idx_quickcangjie_sucheng ON quickcangjie (sucheng)",
      "CREATE INDEX IF NOT EXISTS idx_quickcangjie_word_simp ON quickcangjie (word_simp)",
      "CREATE INDEX IF NOT EXISTS idx_quickcangjie_word_trad ON quickcangjie (word_trad)",
  };

  // The word-bigram model of one variant ("simplified", or "traditional" when
  // a database carries one). `variant` is a fixed model name of letters and
  // underscores; any other text gives an empty statement.
  static std::string wordBigramModelTable(std::string_view variant);
  // The first word of the model row that tells how much likelier a sentence
  // ends after a word than after any word (its count of the word over its
  // total); a character no text holds, and no prediction reads the row.
  static constexpr std::string_view kSentenceEndMarker = "\u2403";
  // The first word of the model row that tells how much likelier a word
  // opens a sentence than stands anywhere, kept alike.
  static constexpr std::string_view kSentenceStartMarker = "\u2402";
  static std::string wordBigramVocabTable(std::string_view variant);
  static std::string wordBigramVocabIdIndex(std::string_view variant);

  // Every statement that lays out an empty database at kLatestVersion, in
  // order, ending with the user_version pragma.
  static std::vector<std::string> latestStatements();
  // Runs latestStatements() in one transaction. True when all succeeded.
  static bool createLatest(DatabaseManager& database);

  // The abbreviation of a pinyin text: the text lower-cased and split at
  // blanks; of each syllable its first two letters when it begins with "zh",
  // "ch" or "sh", else its first letter; joined without separator.
  static std::string pinyinAbbreviation(std::string_view pinyin);
};

}  // namespace mivela
