/*
 * Brings shipped data into the user's database, one function per migration step. Apart from the
 * lexicon import, which parses a cell dictionary file, the steps attach the patch database as
 * `bundle_db` and copy from it into `main` with plain SQL. The work runs in a lambda handed to
 * `connection.transaction`; an empty `StepResult` means success, and a filled one carries the
 * error out to the caller. Statements sent through `run` end the step when they fail, while a bare
 * `connection.exec` whose result is dropped is allowed to fail. Within a step the order matters:
 * tables are created before they are filled, and indexes follow the rows.
 */
#include "DatabaseMigratorSteps.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "mivela/lexicon/LexiconSchema.h"
#include "mivela/lexicon/SCELParser.h"

namespace mivela::migration {
namespace {

// Completes the table names `word_bigram_simplified` and `word_bigram_vocab_simplified`.
// createWordBigramTables spells both names out in its presence check, so a change here has to be
// made there too.
constexpr std::string_view kModelVariant = "simplified";
// An SQL expression, spliced into statements rather than bound. `strftime` returns text, so the
// cast is what makes the value an integer of Unix seconds.
constexpr std::string_view kNow = "CAST(strftime('%s', 'now') AS INTEGER)";
// Serves both as the target list of the INSERT and as the column list of the SELECT, which keeps
// the two in the same order. The `id` is left out, so a copied word does not bring the patch's id
// with it.
constexpr std::string_view kEnglishColumns =
    "word, pos, meaning, ipa, example, example_cn, frequency, type, type_num, phonex, word_normalized, "
    "updated_at, is_deleted";

// Runs `sql`; on failure the step ends with `prefix` + the SQLite message.
StepResult run(MigrationConnection& connection, std::string_view sql, std::string_view prefix) {
  // `exec` returns the message only on failure, so an empty optional falls through to the success
  // value.
  if (auto error = connection.exec(sql)) return executionFailed(std::string(prefix) + *error);
  return std::nullopt;
}

// English rows of the patch whose normalised form the user's file lacks.
// The lists compare through IN rather than a correlated subquery: SQLite
// builds the list's index once, so the cost does not depend on which
// indexes an older file happens to have.
std::string missingEnglishRows() {
  // Returned without a closing semicolon, because syncNewWords and syncWordbooks append it to
  // their own INSERT.
  const std::string columns(kEnglishColumns);
  // Nulls need care on both sides. One null in the NOT IN list would make the test null for every
  // word not found, and no new row would be selected, hence the filter in the subquery. A patch
  // row whose own normalised form is null could not pass NOT IN against a filled list, so the
  // first condition lets it through without a comparison.
  return "SELECT " + columns + " FROM bundle_db.english_table AS b WHERE b.word_normalized IS NULL OR "
         "b.word_normalized NOT IN (SELECT word_normalized FROM main.english_table WHERE word_normalized IS NOT NULL)";
}

// Replaces the next-word model of the user's file with the patch's. Runs
// inside the step's transaction with the patch attached.
StepResult copyWordBigramModel(MigrationConnection& connection) {
  // Model and vocabulary are replaced as a pair, so the user's file does not end up with one from
  // the patch beside an older other. The index on the vocabulary's id is left to the callers, who
  // create it once the rows are in.
  const std::string variant(kModelVariant);
  const std::string model = "word_bigram_" + variant;
  const std::string vocab = "word_bigram_vocab_" + variant;
  // Dropping the tables, rather than emptying them, also gets rid of an older column layout. The
  // drops are not checked; the creations and inserts after them are.
  connection.exec("DROP TABLE IF EXISTS main." + model + ";");
  connection.exec("DROP TABLE IF EXISTS main." + vocab + ";");
  if (auto e = run(connection, LexiconSchema::wordBigramModelTable(variant), "Failed to create word_bigram_" + variant + ": "))
    return e;
  if (auto e = run(connection, LexiconSchema::wordBigramVocabTable(variant),
                   "Failed to create word_bigram_vocab_" + variant + ": "))
    return e;
  // The columns are named on both sides, so the copy does not depend on their order in either
  // file.
  if (auto e = run(connection,
                   "INSERT INTO main." + model + " (w1, total, pairs) SELECT w1, total, pairs FROM bundle_db." + model + ";",
                   "Failed to sync word_bigram_" + variant + ": "))
    return e;
  return run(connection, "INSERT INTO main." + vocab + " (word, id) SELECT word, id FROM bundle_db." + vocab + ";",
             "Failed to sync word_bigram_vocab_" + variant + ": ");
}

// Reads the whole file into memory. A file that cannot be opened gives nullopt, an empty one gives
// an empty vector, and importNewWordsLexicon treats the two differently: only bytes that were read
// reach the parser and get its description logged.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. Stream buffer iterators pass bytes through unformatted, so whitespace is not
  // skipped.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

// Fills the word-bigram tables unless they already hold data. The presence check comes first and
// decides whether the patch is needed at all: with both tables filled, the step succeeds without
// attaching it. The older `bigram_*` tables are dropped in either case.
StepResult createWordBigramTables(MigrationConnection& connection, const std::string& patchPath,
                                  const Logger& logger) {
  logger.info("[DatabaseMigrator] Creating and syncing word bigram tables from bundle...");
  // Both tables must have rows. If just one of them is filled, the pair counts as absent and both
  // are copied again.
  const bool present =
      connection.tableHasRows("main.word_bigram_simplified") && connection.tableHasRows("main.word_bigram_vocab_simplified");
  // Declared outside the transaction, so the attachment outlives the lambda that reads
  // `bundle_db`.
  PatchAttachment patch(connection);
  if (!present) {
    if (auto error = patch.attach(patchPath)) return error;
  }
  auto result = connection.transaction([&]() -> StepResult {
    connection.exec("DROP TABLE IF EXISTS main.bigram_simplified;");
    connection.exec("DROP TABLE IF EXISTS main.bigram_traditional;");
    if (present) {
      logger.info("[DatabaseMigrator] V19 tables already present with data, skipping copy");
    } else if (auto error = copyWordBigramModel(connection)) {
      return error;
    }
    // Runs for copied tables and for those found in place, so a file that had the data but not the
    // index gets it as well. Its result is not checked: a failure here does not fail the step.
    connection.exec(LexiconSchema::wordBigramVocabIdIndex(kModelVariant));
    return std::nullopt;
  });
  if (!result) logger.info("✅ [DatabaseMigrator] V19 word bigram tables completed");
  return result;
}

// Adds words the user's file lacks and leaves its existing rows as they are. The English table is
// matched on the normalised form, the sub-English table on the word itself.
StepResult syncNewWords(MigrationConnection& connection, const std::string& patchPath, const Logger& logger) {
  logger.info("[DatabaseMigrator] Syncing new words from bundle patch database...");
  PatchAttachment patch(connection);
  if (auto error = patch.attach(patchPath)) return error;
  auto result = connection.transaction([&]() -> StepResult {
    // A plain INSERT: a row that breaks a constraint fails the whole step here, whereas
    // syncWordbooks runs the same selection with OR IGNORE and skips such a row.
    if (auto e = run(connection, "INSERT INTO main.english_table (" + std::string(kEnglishColumns) + ") " + missingEnglishRows() + ";",
                     "Failed to sync english_table: "))
      return e;
    // DISTINCT matters because NOT IN looks at the user's table only, so a word listed twice in
    // the patch would otherwise be inserted twice. A null word in the patch is passed over as long
    // as the user's table has at least one word, since null NOT IN a filled list is null.
    return run(connection,
               "INSERT INTO main.sub_english_table (word) SELECT DISTINCT b.word FROM bundle_db.sub_english_table AS b "
               "WHERE b.word NOT IN (SELECT word FROM main.sub_english_table WHERE word IS NOT NULL);",
               "Failed to sync sub_english_table: ");
  });
  if (!result) logger.info("✅ [DatabaseMigrator] V22 vocabulary sync completed");
  return result;
}

// Replaces the English association model and its vocabulary outright; rows already in the user's
// tables are not merged.
StepResult importEnglishAssociations(MigrationConnection& connection, const std::string& patchPath,
                                     const Logger& logger) {
  logger.info("[DatabaseMigrator] Importing english_assoc from bundle...");
  PatchAttachment patch(connection);
  if (auto error = patch.attach(patchPath)) return error;
  auto result = connection.transaction([&]() -> StepResult {
    // Executed from top to bottom: both drops, both creations, both copies, then the index. The
    // vocabulary index comes last so that SQLite builds it once over the finished table instead of
    // updating it for each inserted row.
    const std::string statements[] = {
        "DROP TABLE IF EXISTS main.english_assoc;",
        "DROP TABLE IF EXISTS main.english_assoc_vocab;",
        std::string(LexiconSchema::kEnglishAssocTable),
        std::string(LexiconSchema::kEnglishAssocVocabTable),
        "INSERT INTO main.english_assoc (w1, total, pairs) SELECT w1, total, pairs FROM bundle_db.english_assoc;",
        "INSERT INTO main.english_assoc_vocab (word, id) SELECT word, id FROM bundle_db.english_assoc_vocab;",
        std::string(LexiconSchema::kEnglishAssocVocabIdIndex),
    };
    for (const auto& sql : statements) {
      // Every statement in the list is checked, the drops included, and the first failure ends the
      // step with the same prefix whichever statement it was.
      if (auto e = run(connection, sql, "Failed V24 english_assoc import: ")) return e;
    }
    return std::nullopt;
  });
  if (!result) logger.info("✅ [DatabaseMigrator] V24 english_assoc import completed");
  return result;
}

// Works in three stages: add missing English words, bring the old word-list names up to date, then
// create and fill the mapping table. The words go first so that newly added rows pass through the
// renames as well.
StepResult syncWordbooks(MigrationConnection& connection, const std::string& patchPath, const Logger& logger) {
  logger.info(
      "[DatabaseMigrator] Creating word_category_mapping and syncing wordbook mappings from bundle...");
  PatchAttachment patch(connection);
  if (auto error = patch.attach(patchPath)) return error;
  auto result = connection.transaction([&]() -> StepResult {
    // OR IGNORE skips a word that collides with a uniqueness rule of the user's table, so one
    // collision does not stop the remaining words or the mappings after them.
    if (auto e = run(connection,
                     "INSERT OR IGNORE INTO main.english_table (" + std::string(kEnglishColumns) + ") " +
                         missingEnglishRows() + ";",
                     "Failed to sync missing words to english_table: "))
      return e;
    // The word lists were renamed; these only tidy up and may find nothing.
    connection.exec("UPDATE main.english_table SET type = 'top3000' WHERE type = 'top5000';");
    // None of the new names is also an old name, so the four updates cannot feed into each other
    // and their order is free. Two old names end up as `top3000`.
    connection.exec("UPDATE main.english_table SET type = 'top10000' WHERE type = 'top15000';");
    connection.exec("UPDATE main.english_table SET type = 'top30000' WHERE type = 'common45000';");
    connection.exec("UPDATE main.english_table SET type = 'top3000' WHERE type = '常用动词';");
    // The table has to come first, because the three indexes are built on it. These results are
    // not checked, but a missing table still shows: the INSERT below would fail, and that one is
    // checked.
    for (std::string_view sql : {LexiconSchema::kWordCategoryMappingTable, LexiconSchema::kWordCategoryEnIdIndex,
                                 LexiconSchema::kWordCategoryTypeIndex, LexiconSchema::kWordCategoryTypeNumIndex}) {
      connection.exec(sql);
    }
    // A patch row that collides with an existing mapping is skipped, so the user's own row keeps
    // its `updated_at` and `is_deleted`.
    return run(connection,
               "INSERT OR IGNORE INTO main.word_category_mapping (en_id, type, type_num, updated_at, is_deleted) "
               "SELECT en_id, type, type_num, updated_at, is_deleted FROM bundle_db.word_category_mapping;",
               "Failed to sync word_category_mapping: ");
  });
  if (!result) logger.info("✅ [DatabaseMigrator] V25 wordbooks mapping migration completed");
  return result;
}

// Loads words from a cell dictionary file into `chinese_table`. Locating, reading, parsing and
// preparing all happen before the transaction opens, so a failure in any of them returns before a
// row has been written.
StepResult importNewWordsLexicon(MigrationConnection& connection, const DictionaryLocator& locate,
                                 const Logger& logger) {
  // Calling an empty `std::function` throws, so a locator that was not set is treated like one
  // that finds nothing.
  const auto path = locate ? locate() : std::nullopt;
  if (!path) {
    logger.error("❌ [DatabaseMigrator] 网络流行新词.scel not found in any bundle.");
    return MigrationError{MigrationError::Kind::pathInvalid, "网络流行新词.scel not found"};
  }
  logger.info("[DatabaseMigrator] Parsing scel patch from " + path->string() + "...");
  const auto bytes = readFile(*path);
  const auto read = bytes ? SCELParser::read(*bytes) : ScelReadResult{};
  // The presence of a dictionary decides, not the status: a truncated file that still yielded
  // words goes on to the import.
  if (!bytes || !read.dictionary) {
    if (bytes) logger.error("[DatabaseMigrator] " + read.describe());
    return executionFailed("Failed to parse scel patch file");
  }
  if (read.status == ScelReadStatus::truncated) {
    // The words before the cut are whole; nothing of the cut record is read.
    logger.error("[DatabaseMigrator] " + path->filename().string() + ": " + read.describe());
  }
  // A reference into `read`, which therefore has to live until the loop below is done.
  const auto& words = read.dictionary->words;
  logger.info("[DatabaseMigrator] Parsed " + std::to_string(words.size()) +
              " words. Syncing to database in transactions...");

  // `?1` is used twice, so the word also serves as its own traditional form. New rows get
  // `updated_at` 0, which keeps them apart from rows the user has touched; DatabaseRecovery picks
  // those out by `updated_at > 0`. On a conflict only the frequency changes, and only upwards: a
  // stored 12000 against an incoming 500 stays 12000, while a stored 300 becomes 500. The conflict
  // clause needs a unique index on (word, pinyin); without one the preparation fails and the step
  // stops here.
  Statement insert = connection.prepare(
      "INSERT INTO main.chinese_table (word, word_trad, pinyin, pinyin_abbr, frequency, stroke, updated_at, is_deleted) "
      "VALUES (?1, ?1, ?2, ?3, ?4, '', 0, 0) "
      "ON CONFLICT (word, pinyin) DO UPDATE SET frequency = MAX(frequency, excluded.frequency);");
  if (!insert) return executionFailed("Failed to prepare V29 statement: " + connection.errorMessage());

  std::size_t imported = 0;
  auto result = connection.transaction([&]() -> StepResult {
    for (const auto& word : words) {
      sqlite3_stmt* stmt = insert.get();
      // A statement that has been stepped must be reset before SQLite accepts new bindings for it.
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      const std::string abbreviation = LexiconSchema::pinyinAbbreviation(word.pinyin);
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text. `abbreviation` in particular
      // is gone at the end of each pass, while its binding stays until the next one clears it.
      sqlite3_bind_text(stmt, 1, word.word.data(), static_cast<int>(word.word.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, word.pinyin.data(), static_cast<int>(word.pinyin.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 3, abbreviation.data(), static_cast<int>(abbreviation.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 4, word.frequency);
      // Counts accepted rows, whether inserted or merged into an existing one. A row that fails is
      // left out of the count and the loop goes on, so a single bad word does not cost the others.
      if (sqlite3_step(stmt) == SQLITE_DONE) ++imported;
    }
    sqlite3_reset(insert.get());
    return std::nullopt;
  });
  // A filled result is an error here, so the success message below is passed over.
  if (result) return result;
  logger.info("✅ [DatabaseMigrator] Successfully imported " + std::to_string(imported) + "/" +
              std::to_string(words.size()) + " words from patch.");
  return std::nullopt;
}

// Copies the Wubi table from the patch when the user's file has none with rows. A filled table
// ends the step as a success before the patch is attached.
StepResult importWubiTable(MigrationConnection& connection, const std::string& patchPath, const Logger& logger) {
  if (connection.tableHasRows("main.wubi_table")) {
    logger.info("[DatabaseMigrator] wubi_table already present with data, skipping copy");
    return std::nullopt;
  }
  PatchAttachment patch(connection);
  if (auto error = patch.attach(patchPath)) return error;
  auto result = connection.transaction([&]() -> StepResult {
    // Reached when the table is missing or empty; an empty one is dropped so that it is created
    // again with the current layout.
    connection.exec("DROP TABLE IF EXISTS main.wubi_table;");
    if (auto e = run(connection, LexiconSchema::kWubiTable, "Failed to create wubi_table: ")) return e;
    if (auto e = run(connection,
                     "INSERT INTO main.wubi_table (id, word, wubi, frequency) "
                     "SELECT id, word, wubi, frequency FROM bundle_db.wubi_table;",
                     "Failed to sync wubi_table: "))
      return e;
    // Both indexes are built after the copy and, unlike the word-bigram index, a failure to build
    // either one fails the step.
    if (auto e = run(connection, LexiconSchema::kWubiCodeIndex, "Failed to create idx_wubi_code: ")) return e;
    return run(connection, LexiconSchema::kWubiWordIndex, "Failed to create idx_wubi_word: ");
  });
  if (!result) logger.info("✅ [DatabaseMigrator] V30 wubi_table imported");
  return result;
}

// Adds rare characters the user lacks, then replaces both tone tables with the patch's.
// `rare_chinese_table` must already exist in the user's file, since this step inserts into it
// without creating it.
StepResult importToneTables(MigrationConnection& connection, const std::string& patchPath, const Logger& logger) {
  PatchAttachment patch(connection);
  if (auto error = patch.attach(patchPath)) return error;
  auto result = connection.transaction([&]() -> StepResult {
    // Rows are matched on `id` alone: one the user already has is kept even if the patch's columns
    // differ. Ids are copied unchanged, as are the `rare_id` values of `rare_tone` below, so both
    // keep the patch's numbering.
    if (auto e = run(connection,
                     "INSERT INTO main.rare_chinese_table (id, word, pinyin, cangjie, sucheng, frequency) "
                     "SELECT id, word, pinyin, cangjie, sucheng, frequency FROM bundle_db.rare_chinese_table AS b "
                     "WHERE NOT EXISTS (SELECT 1 FROM main.rare_chinese_table AS m WHERE m.id = b.id);",
                     "Failed to sync rare_chinese_table: "))
      return e;
    // The tone tables are rebuilt rather than merged, so rows the patch no longer has disappear.
    connection.exec("DROP TABLE IF EXISTS main.hanzi_tone;");
    if (auto e = run(connection, LexiconSchema::kHanziToneTable, "Failed to create hanzi_tone: ")) return e;
    if (auto e = run(connection,
                     "INSERT INTO main.hanzi_tone (cn_id, tone, tone_freq) "
                     "SELECT cn_id, tone, tone_freq FROM bundle_db.hanzi_tone;",
                     "Failed to sync hanzi_tone: "))
      return e;
    connection.exec("DROP TABLE IF EXISTS main.rare_tone;");
    if (auto e = run(connection, LexiconSchema::kRareToneTable, "Failed to create rare_tone: ")) return e;
    return run(connection, "INSERT INTO main.rare_tone (rare_id, tone) SELECT rare_id, tone FROM bundle_db.rare_tone;",
               "Failed to sync rare_tone: ");
  });
  if (!result) logger.info("✅ [DatabaseMigrator] V31 tone tables imported");
  return result;
}

// Copies the model even when the user's tables already hold data, which is where it differs from
// createWordBigramTables.
StepResult rebuildWordBigramTables(MigrationConnection& connection, const std::string& patchPath,
                                   const Logger& logger) {
  PatchAttachment patch(connection);
  if (auto error = patch.attach(patchPath)) return error;
  auto result = connection.transaction([&]() -> StepResult {
    if (auto error = copyWordBigramModel(connection)) return error;
    // Dropping a table in SQLite drops its indexes too, so the index has to be created again after
    // the copy.
    connection.exec(LexiconSchema::wordBigramVocabIdIndex(kModelVariant));
    return std::nullopt;
  });
  if (!result) logger.info("✅ [DatabaseMigrator] V32 word bigram tables rebuilt");
  return result;
}

// Marks blacklisted translation pairs as deleted, then gives English words left without a live
// translation the patch's pairs. The order is essential: an English word whose one live pair was
// bad counts as untranslated only after the first update, and only then do the two inserts pick it
// up. A word with two live pairs, one of them bad, keeps the other and receives nothing new.
StepResult cleanBadMappings(MigrationConnection& connection, const std::string& patchPath, const Logger& logger) {
  PatchAttachment patch(connection);
  if (auto error = patch.attach(patchPath)) return error;
  // A patch without the blacklist table is no error: the step logs it and succeeds with the
  // mappings untouched.
  if (connection.queryInt("SELECT COUNT(*) FROM bundle_db.sqlite_master "
                          "WHERE type = 'table' AND name = 'bad_mapping_blacklist';") < 1) {
    logger.error("[DatabaseMigrator] bundle has no bad_mapping_blacklist, skipping V33.");
    return std::nullopt;
  }
  constexpr std::string_view kLiveMappings = "SELECT COUNT(*) FROM main.cn_en_mapping WHERE is_deleted = 0;";
  // English words of the user's file that have a live translation.
  constexpr std::string_view kTranslatedEnglishWords =
      "SELECT e.word FROM main.cn_en_mapping AS m JOIN main.english_table AS e ON e.id = m.en_id "
      "WHERE m.is_deleted = 0 AND e.word IS NOT NULL";
  const std::string now(kNow);
  // Declared outside the lambda because the log line after the transaction reports both counts.
  std::int64_t before = 0;
  std::int64_t after = 0;
  auto result = connection.transaction([&]() -> StepResult {
    before = connection.queryInt(kLiveMappings);
    // Rows are marked, not removed, and get a new `updated_at`. The blacklist names its pairs by
    // text, so the mapping's ids are first resolved to words through the user's own tables.
    if (auto e = run(connection,
                     "UPDATE main.cn_en_mapping SET is_deleted = 1, updated_at = " + now +
                         " WHERE is_deleted = 0 AND EXISTS ("
                         "SELECT 1 FROM main.chinese_table AS c, main.english_table AS e, "
                         "bundle_db.bad_mapping_blacklist AS bad "
                         "WHERE c.id = main.cn_en_mapping.cn_id AND e.id = main.cn_en_mapping.en_id "
                         "AND c.word = bad.cn AND e.word = bad.en);",
                     "Failed to clean bad mappings: "))
      return e;

    // Chinese words of the patch's live pairs whose English side the user
    // has but whose Chinese side the user lacks, unless that English word is
    // already translated in the user's file. The traditional form comes
    // along so the word also shows in traditional output.
    if (auto error = connection.exec(
            "INSERT OR IGNORE INTO main.chinese_table (word, word_trad, pinyin, pinyin_abbr, frequency) "
            "SELECT DISTINCT bc.word, COALESCE(NULLIF(bc.word_trad, ''), bc.word), bc.pinyin, bc.pinyin_abbr, "
            "bc.frequency "
            "FROM bundle_db.cn_en_mapping AS bm "
            "JOIN bundle_db.chinese_table AS bc ON bc.id = bm.cn_id "
            "JOIN bundle_db.english_table AS be ON be.id = bm.en_id "
            "WHERE bm.is_deleted = 0 "
            "AND be.word IN (SELECT word FROM main.english_table) "
            "AND bc.word NOT IN (SELECT word FROM main.chinese_table WHERE word IS NOT NULL) "
            "AND be.word NOT IN (" + std::string(kTranslatedEnglishWords) + ");")) {
      // Logged but not returned: the clean-up above is kept even if this insert fails, and the
      // restore below still runs for words the user already has.
      logger.error("[DatabaseMigrator] V33 ensure chinese words failed: " + *error);
    }

    // Comes after the insert of Chinese words because it joins on `main.chinese_table`. The
    // patch's ids are translated through the word text, since the same word can have another id in
    // the user's file. A Chinese word stored there under two pinyin readings therefore gets two
    // mappings from one patch pair.
    if (auto error = connection.exec(
            "INSERT OR IGNORE INTO main.cn_en_mapping (cn_id, en_id, updated_at, is_deleted) "
            "SELECT mc.id, me.id, " + now + ", 0 "
            "FROM bundle_db.cn_en_mapping AS bm "
            "JOIN bundle_db.chinese_table AS bc ON bc.id = bm.cn_id "
            "JOIN bundle_db.english_table AS be ON be.id = bm.en_id "
            "JOIN main.chinese_table AS mc ON mc.word = bc.word "
            "JOIN main.english_table AS me ON me.word = be.word "
            "WHERE bm.is_deleted = 0 "
            "AND NOT EXISTS (SELECT 1 FROM main.cn_en_mapping AS x "
            "WHERE x.cn_id = mc.id AND x.en_id = me.id AND x.is_deleted = 0) "
            "AND be.word NOT IN (" + std::string(kTranslatedEnglishWords) + ");")) {
      logger.error("[DatabaseMigrator] V33 restore step failed: " + *error);
    }
    // Read inside the transaction, where the connection already sees its own changes.
    after = connection.queryInt(kLiveMappings);
    return std::nullopt;
  });
  if (!result) {
    logger.info("✅ [DatabaseMigrator] V33 cleaned bad mappings: " + std::to_string(before) + " -> " +
                std::to_string(after));
  }
  return result;
}

// Turns learned frequency into selection counts and puts the shipped frequency back. With a
// shipped 12000 and a user value of 35000, the gain of 23000 divided by 10000 gives 2 selections
// by integer division, and the row returns to 12000; the remaining 3000 is dropped. A gain of 9999
// is below the threshold and the row stays as it is.
StepResult moveSelectionFrequencyToUnigrams(MigrationConnection& connection, const std::string& patchPath,
                                            const Logger&) {
  PatchAttachment patch(connection);
  if (auto error = patch.attach(patchPath)) return error;
  return connection.transaction([&]() -> StepResult {
    // The temporary table holds the figures from before the reset, because both the unigram insert
    // and the frequency update depend on them. Were the frequencies reset first, the gain could no
    // longer be computed. It is dropped at the start as well, in case one by that name is still on
    // the connection.
    const std::string statements[] = {
        std::string(LexiconSchema::kUserUnigramTable),
        "DROP TABLE IF EXISTS temp.v35_fix;",
        "CREATE TEMP TABLE v35_fix (id INTEGER PRIMARY KEY, word TEXT, word_trad TEXT, base INTEGER, n INTEGER, "
        "updated_at INTEGER);",
        // Each full 10000 that a user row gained over its shipped frequency
        // is one selection.
        "INSERT OR IGNORE INTO temp.v35_fix (id, word, word_trad, base, n, updated_at) "
        "SELECT c.id, c.word, c.word_trad, b.frequency, (c.frequency - b.frequency) / 10000, c.updated_at "
        "FROM main.chinese_table AS c JOIN bundle_db.chinese_table AS b ON b.word = c.word AND b.pinyin = c.pinyin "
        "WHERE c.updated_at > 0 AND c.frequency - b.frequency >= 10000;",
        "INSERT INTO main.user_unigram (word, count, updated_at) "
        "SELECT word, n, updated_at FROM ("
        "SELECT word, n, updated_at FROM temp.v35_fix WHERE word IS NOT NULL AND word <> '' "
        "UNION ALL "
        "SELECT word_trad, n, updated_at FROM temp.v35_fix "
        "WHERE word_trad IS NOT NULL AND word_trad <> '' AND word_trad IS NOT word) WHERE true "
        "ON CONFLICT (word) DO UPDATE SET count = count + excluded.count, "
        "updated_at = MAX(updated_at, excluded.updated_at);",
        "UPDATE main.chinese_table SET frequency = (SELECT f.base FROM temp.v35_fix AS f WHERE f.id = "
        "main.chinese_table.id) WHERE id IN (SELECT id FROM temp.v35_fix);",
        "DROP TABLE IF EXISTS temp.v35_fix;",
    };
    for (const auto& sql : statements) {
      // Each statement builds on the one before it, so the first failure ends the step.
      if (auto e = run(connection, sql, "V35: ")) return e;
    }
    return std::nullopt;
  });
}

}  // namespace mivela::migration
