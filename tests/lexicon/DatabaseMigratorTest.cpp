/*
 * Runs DatabaseMigrator against real SQLite files in a temporary directory and checks the rows,
 * indexes, version number and log lines it leaves. The fixture writes a patch database and a
 * new-words dictionary; a test then lays out a user file of some version, calls migrate, and
 * reopens the file to inspect it. Version steps fall into two kinds: those that copy from the
 * patch and those that run on the user's file or the dictionary alone, so passing no patch
 * separates them. The user file must be laid out and closed before migrate runs, since an open
 * read blocks a commit.
 */
#include "mivela/lexicon/DatabaseMigrator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "MigrationTestDatabases.h"
#include "mivela/lexicon/ScelWriter.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// Creates the parent directories first, because an ofstream does not create them and would fail
// without a sign here. Opening also truncates, so a test can replace an earlier dictionary by
// writing again.
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string fileContents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Of the four words, two are new to the rows of addUserRows and two are already there. An import
// of the whole list therefore adds exactly two rows, and raises 朋友 from 60000 to 65535.
ScelDict newWords() {
  return ScelDict{.name = "网络流行新词",
                  .words = {{"打卡", "da ka", 5000},
                            {"追剧", "zhui ju", 3000},
                            {"你好", "ni hao", 100},       // lower than the stored frequency: kept
                            {"朋友", "peng you", 65535}}};  // higher: raised
}

// The user's own rows in a file of any layout.
void addUserRows(test::RawDatabase& db) {
  // The frequencies are picked around the steps of 10000 that V35 counts. 你好 ends 25000 above its
  // shipped value, 电脑 10000 above, and 苹果 9999 above, one short of a selection. 朋友 has updated_at
  // 0, which marks a row the user never chose. The ids are fixed because the mappings below and
  // several checks refer to them.
  db.exec(
      "INSERT INTO chinese_table (id, word, word_trad, pinyin, pinyin_abbr, frequency, updated_at) VALUES "
      "(1, '你好', '你好', 'ni hao', 'nh', 75000, 1700000000), "
      "(2, '电脑', '電腦', 'dian nao', 'dn', 40000, 1700000100), "
      "(3, '苹果', '蘋果', 'ping guo', 'pg', 29999, 1700000200), "
      "(4, '朋友', '朋友', 'peng you', 'py', 60000, 0)");
  // vintage carries the old list name top5000, so that a rename to top3000 can be seen. The other
  // types are expected to survive as they are.
  db.exec(
      "INSERT INTO english_table (id, word, type, type_num, word_normalized) VALUES "
      "(1, 'hello', 'top3000', 1, 'hello'), (2, 'apple', 'top3000', 3, 'apple'), "
      "(3, 'friend', 'top3000', 4, 'friend'), (4, 'neologism', 'top30000', 5, 'neologism'), "
      "(5, 'vintage', 'top5000', 9, 'vintage')");
  // 电脑 -> apple is on the patch's list of bad pairs.
  db.exec("INSERT INTO cn_en_mapping (cn_id, en_id) VALUES (1, 1), (2, 2), (4, 3)");
  // A word of the user's own, to show that the copied English words are added beside it instead of
  // replacing the table.
  db.exec("INSERT INTO sub_english_table (word) VALUES ('aardvark')");
  db.exec("INSERT INTO rare_chinese_table (id, word, pinyin, frequency) VALUES (1, '𠀀', 'kao', 7)");
}

// GoogleTest builds a new fixture for each test, so the temporary directory, patch and dictionary
// start afresh every time. A test that loops over cases shares one fixture and has to clear the
// user file itself.
class DatabaseMigratorTest : public ::testing::Test {
 protected:
  // The path members are initialised before this body runs, so they can be used here. The user
  // file is deliberately not made: each test decides whether it exists and in which layout.
  DatabaseMigratorTest() {
    writeBytes(dictionaryPath, *ScelWriter::write(newWords()));
    test::RawDatabase patch(patchPath);
    test::writePatch(patch);
  }

  // The dictionary path is supplied by a callback that reads the member when it is called, so a
  // test may change or clear it before migrating. The short busy timeout keeps the test with a
  // held lock from waiting long for its expected failure.
  DatabaseMigrator makeMigrator() {
    return DatabaseMigrator(DatabaseMigratorOptions{
        .newWordsDictionaryPath = [this]() -> std::optional<fs::path> { return dictionary; },
        .busyTimeoutMilliseconds = 50,
    });
  }

  // Returns the progress fractions in the order they were reported. An empty result means that no
  // step reported progress, which the tests use as the sign of a refused or failed run. With
  // nullopt the steps that need the patch are skipped.
  std::vector<double> migrate(std::optional<std::string> patch) {
    std::vector<double> fractions;
    makeMigrator().migrate(userPath.string(), patch, [&](double f) { fractions.push_back(f); });
    return fractions;
  }

  test::TempDir dir;
  // The Database directory does not exist until a test creates it, and SQLite does not create
  // missing directories.
  fs::path userPath = dir / "Database/keyboard.db";
  // A quote in the path must not end the ATTACH statement's file name.
  fs::path patchPath = dir / "bundle/it's keyboard.db";
  fs::path dictionaryPath = dir / "bundle/网络流行新词.scel";
  // Has to be declared after dictionaryPath, since members are initialised in order of
  // declaration. Setting it to nullopt stands for a bundle without the dictionary.
  std::optional<fs::path> dictionary = dictionaryPath;
  LogCapture log;
};

TEST_F(DatabaseMigratorTest, MigratesAVersion19FileStepByStepToTheLatest) {
  fs::create_directories(userPath.parent_path());
  {
    // The inner block closes this connection before the migrator opens the file.
    test::RawDatabase user(userPath);
    test::layOutVersion19(user);
    addUserRows(user);
  }

  const auto fractions = migrate(patchPath.string());

  // One report per step from V20 on (V21 does not exist), of 17 versions.
  std::vector<double> expected;
  // The file starts at 19 and the target is 36, which gives the divisor 17. A step's fraction
  // comes from its version, not from its position in the list: V22 is the second report but gives
  // 3/17, and V36 gives 17/17.
  for (int version : {20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}) {
    expected.push_back((version - 19) / 17.0);
  }
  EXPECT_EQ(fractions, expected);
  EXPECT_FALSE(log.contains("Migration failed"));

  // A new connection sees only what the migrator committed.
  test::RawDatabase db(userPath);
  EXPECT_EQ(db.userVersion(), 36);
  EXPECT_EQ(db.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  // V20, V23, V28: the index set of the latest layout.
  for (const char* index : {"idx_chinese_sync_anchor", "idx_chinese_word", "idx_chinese_word_trad",
                            "idx_chinese_table_updated_at", "idx_stroke_partial", "idx_pinyin_update_freq",
                            "idx_abbr_covering", "idx_learning_latest", "idx_wubi_code", "idx_wubi_word",
                            "idx_english_assoc_vocab_id", "idx_word_bigram_vocab_simplified_id", "idx_wcm_type",
                            "idx_cn_en_mapping_live"}) {
    EXPECT_TRUE(db.hasIndex(index)) << index;
  }
  // These two indexes must be gone at the end, not merely joined by their successors.
  EXPECT_FALSE(db.hasIndex("idx_chinese_pinyin"));
  EXPECT_FALSE(db.hasIndex("idx_abbr_update_freq"));
  for (const char* table : {"daily_progress", "user_bigram", "user_unigram"}) EXPECT_TRUE(db.hasTable(table)) << table;

  // V22: English words the user lacked, once each; V25: lists renamed and
  // word-book memberships copied.
  EXPECT_EQ(db.column("SELECT word FROM english_table ORDER BY id"),
            (std::vector<std::string>{"hello", "apple", "friend", "neologism", "vintage", "selfie", "computer"}));
  EXPECT_EQ(db.column("SELECT type FROM english_table WHERE word = 'vintage'"), std::vector<std::string>{"top3000"});
  EXPECT_EQ(db.column("SELECT word FROM sub_english_table ORDER BY word"),
            (std::vector<std::string>{"aardvark", "zeitgeist"}));
  // The en_id values 2 and 3 are the user's own rows for apple and friend.
  EXPECT_EQ(db.rows("SELECT en_id, type, type_num FROM word_category_mapping ORDER BY type_num"),
            (Rows{{"2", "cet4", "1"}, {"3", "cet4", "2"}}));

  // V24, V30, V31, V32: shipped tables copied from the patch.
  EXPECT_EQ(db.rows("SELECT w1, total, hex(pairs) FROM english_assoc"), (Rows{{"hello", "9", "0200000009"}}));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM wubi_table"), 3);
  EXPECT_EQ(db.rows("SELECT id, word FROM rare_chinese_table ORDER BY id"), (Rows{{"1", "𠀀"}, {"2", "㐁"}}));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM hanzi_tone"), 2);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM rare_tone"), 1);
  EXPECT_EQ(db.column("SELECT w1 FROM word_bigram_simplified ORDER BY w1"),
            (std::vector<std::string>{"你好", "电脑"}));

  // V29: new words with their abbreviation; a stored word only ever rises.
  EXPECT_EQ(db.rows("SELECT word, word_trad, pinyin_abbr, frequency, stroke, updated_at, is_deleted "
                    "FROM chinese_table WHERE word IN ('打卡', '追剧') ORDER BY word"),
            (Rows{{"打卡", "打卡", "dk", "5000", "", "0", "0"}, {"追剧", "追剧", "zhj", "3000", "", "0", "0"}}));
  // V29 raises the stored 60000 to the dictionary's 65535. V35 then leaves it, because updated_at
  // is still 0.
  EXPECT_EQ(db.integer("SELECT frequency FROM chinese_table WHERE word = '朋友'"), 65535);
  // The count covers words handled, not rows added: 你好 and 朋友 were already stored, so 4/4 goes
  // with only two new rows.
  EXPECT_TRUE(log.contains("✅ [DatabaseMigrator] Successfully imported 4/4 words from patch."));

  // V33: the bad pair is a tombstone; English words left without a live pair
  // get the patch's pair by word; friend keeps its own pair only.
  EXPECT_EQ(db.rows("SELECT is_deleted, updated_at > 0 FROM cn_en_mapping WHERE cn_id = 2 AND en_id = 2"),
            (Rows{{"1", "1"}}));
  // Three pairs were live at the start. Dropping 电脑/apple leaves two, and the patch adds one each
  // for apple, computer and neologism, which makes the five rows here and the "3 -> 5" in the log.
  EXPECT_EQ(db.rows("SELECT c.word, e.word FROM cn_en_mapping m JOIN chinese_table c ON c.id = m.cn_id "
                    "JOIN english_table e ON e.id = m.en_id WHERE m.is_deleted = 0 ORDER BY e.word"),
            (Rows{{"苹果", "apple"}, {"电脑", "computer"}, {"朋友", "friend"}, {"你好", "hello"}, {"新词", "neologism"}}));
  // A Chinese word missing from the user's table is added only when a new pair needs it. 新词 comes
  // in for neologism; 好友 does not, as friend already has a live pair.
  EXPECT_EQ(db.rows("SELECT word, word_trad, pinyin FROM chinese_table WHERE word IN ('新词', '好友')"),
            (Rows{{"新词", "新詞", "xin ci"}}));
  EXPECT_TRUE(log.contains("✅ [DatabaseMigrator] V33 cleaned bad mappings: 3 -> 5"));

  // V35: every full 10000 over the shipped frequency is one selection.
  EXPECT_EQ(db.rows("SELECT word, frequency FROM chinese_table WHERE id <= 4 ORDER BY id"),
            (Rows{{"你好", "50000"}, {"电脑", "30000"}, {"苹果", "29999"}, {"朋友", "65535"}}));
  // 你好 went from 75000 to 50000 and counts floor(25000 / 10000) = 2, with the odd 5000 dropped.
  // Its two written forms are equal, so it gets one row, while 电脑 and 电腦 differ and get one each.
  // The time is taken from the row's updated_at.
  EXPECT_EQ(db.rows("SELECT word, count, updated_at FROM user_unigram ORDER BY word"),
            (Rows{{"你好", "2.0", "1700000000"}, {"电脑", "1.0", "1700000100"}, {"電腦", "1.0", "1700000100"}}));
}

TEST_F(DatabaseMigratorTest, LeavesACurrentFileUntouched) {
  fs::create_directories(userPath.parent_path());
  {
    test::RawDatabase user(userPath);
    test::layOutLatestAs(user, 36);
    addUserRows(user);
  }
  const std::string before = fileContents(userPath);
  // A current file still reports completion once, so a progress display can finish.
  EXPECT_EQ(migrate(patchPath.string()), std::vector<double>{1.0});
  // Comparing bytes also catches a write that would leave the same rows and version behind.
  EXPECT_EQ(fileContents(userPath), before);
  EXPECT_TRUE(log.contains("[DatabaseMigrator] Already at latest version 36, skipping migration checks."));
}

// A file of the previous layout gets the exact-reading index that holds the
// candidate columns, and the index of live mappings its translations read.
TEST_F(DatabaseMigratorTest, TheCandidateLookupsGetTheirCoveringIndexes) {
  fs::create_directories(userPath.parent_path());
  {
    test::RawDatabase user(userPath);
    // The helper lays out the newest schema and stamps it with the given version, so what V36 adds
    // has to be taken out by hand.
    test::layOutLatestAs(user, 35);
    user.exec("DROP INDEX idx_cn_en_mapping_live");
    user.exec("DROP INDEX idx_pinyin_update_freq");
    // The narrower index has the same name as the new one. CREATE INDEX IF NOT EXISTS alone would
    // keep it, so the column check below shows that it was really rebuilt.
    user.exec("CREATE INDEX idx_pinyin_update_freq ON chinese_table (pinyin, updated_at DESC, frequency DESC)");
    addUserRows(user);
  }
  // Only V36 is left to run from 35, hence the single fraction 1/1, and it needs no patch.
  EXPECT_EQ(migrate(std::nullopt), std::vector<double>{1.0});

  test::RawDatabase db(userPath);
  EXPECT_EQ(db.userVersion(), 36);
  // SQLite also lists the row id it appends to an index; key = 1 keeps only the declared columns.
  // Their order matters: the reading is matched first, then the two sort columns, then those
  // carried along for the result.
  EXPECT_EQ(db.column("SELECT name FROM pragma_index_xinfo('idx_pinyin_update_freq') WHERE key = 1"),
            (std::vector<std::string>{"pinyin", "updated_at", "frequency", "is_deleted", "word", "word_trad"}));
  const auto plan = db.rows(
      "EXPLAIN QUERY PLAN SELECT c.id, c.word_trad, c.pinyin, c.frequency, c.updated_at, "
      "(SELECT e.word FROM cn_en_mapping m JOIN english_table e ON m.en_id = e.id WHERE m.cn_id = c.id "
      "AND m.is_deleted = 0 AND e.is_deleted = 0 ORDER BY m.updated_at DESC, e.frequency DESC LIMIT 1) "
      "FROM chinese_table c WHERE c.pinyin = 'ni hao' AND c.is_deleted = 0 ORDER BY c.updated_at DESC, "
      "c.frequency DESC");
  std::string planText;
  // The last column of EXPLAIN QUERY PLAN is the readable description of the step.
  for (const auto& step : plan) planText += step.back() + "\n";
  // SQLite writes COVERING INDEX only when the query takes all it needs of that table from the
  // index, without visiting the table's rows.
  EXPECT_NE(planText.find("COVERING INDEX idx_pinyin_update_freq"), std::string::npos) << planText;
  EXPECT_NE(planText.find("idx_cn_en_mapping_live"), std::string::npos) << planText;
  EXPECT_EQ(db.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST_F(DatabaseMigratorTest, AMissingFileIsNeitherCreatedNorMigrated) {
  EXPECT_TRUE(migrate(patchPath.string()).empty());
  EXPECT_FALSE(fs::exists(userPath));
  EXPECT_TRUE(log.contains("[DatabaseMigrator] Failed to open database at " + userPath.string()));
}

// An empty or foreign file would be marked current for good by the versions
// its steps write: it is left as it is, for the bootstrap to replace.
TEST_F(DatabaseMigratorTest, AFileWithoutTheLexiconTablesIsNeitherMigratedNorStamped) {
  fs::create_directories(userPath.parent_path());
  { std::ofstream empty(userPath); }
  // An empty file is a valid SQLite database with version 0 and opens without error, so the
  // refusal has to come from the check for tables.
  EXPECT_TRUE(migrate(patchPath.string()).empty());
  test::RawDatabase user(userPath);
  EXPECT_EQ(user.userVersion(), 0);
  EXPECT_EQ(user.integer("SELECT count(*) FROM sqlite_master"), 0);
  EXPECT_TRUE(log.contains("lacks its tables; not migrating."));
}

TEST_F(DatabaseMigratorTest, WithoutAPatchOnlyTheLocalStepsRunAndSkippedOnesStaySkipped) {
  fs::create_directories(userPath.parent_path());
  {
    // Starting at 18 puts V19, which needs the patch, first in line to be skipped.
    test::RawDatabase user(userPath);
    test::layOutVersion18(user);
    addUserRows(user);
  }
  migrate(std::nullopt);
  {
    test::RawDatabase db(userPath);
    // V29 was the last step to write its version; the guarded steps created
    // their objects without writing theirs.
    EXPECT_EQ(db.userVersion(), 29);
    EXPECT_TRUE(db.hasTable("daily_progress"));
    EXPECT_TRUE(db.hasIndex("idx_learning_latest"));
    EXPECT_TRUE(db.hasTable("user_bigram"));
    // The dictionary comes through the callback and not from the patch, so V29 runs even here.
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM chinese_table WHERE word = '打卡'"), 1);
    EXPECT_TRUE(db.hasTable("bigram_simplified"));  // V19 never ran
  }
  EXPECT_TRUE(log.contains("[DatabaseMigrator] No bundle provided, skipping V19 migration."));
  for (int version : {22, 24, 25, 30, 31, 32, 33, 35}) {
    EXPECT_TRUE(log.contains("[DatabaseMigrator] No bundle/patch provided, skipping V" + std::to_string(version) +
                             " migration."))
        << version;
  }
  // A guarded step writes its number only if nothing before it is pending. V23 had written 23 and
  // V24 and V25 were skipped, so V26 creates its table but leaves the version at 23. V34 and V36
  // stop in the same way at 29, behind the skipped V30 to V33.
  EXPECT_TRUE(log.contains(
      "[DatabaseMigrator] daily_progress created, but earlier migrations are still pending (version 23); not "
      "bumping to 26."));
  EXPECT_TRUE(log.contains(
      "[DatabaseMigrator] user_bigram created, but earlier migrations are still pending (version 29); not bumping "
      "to 34."));
  EXPECT_TRUE(log.contains(
      "[DatabaseMigrator] idx_cn_en_mapping_live created, but earlier migrations are still pending (version 29); "
      "not bumping to 36."));

  // With the patch the run resumes at V30; the steps below 29 that needed it
  // are not run again.
  const auto fractions = migrate(patchPath.string());
  EXPECT_EQ(fractions.back(), 1.0);
  test::RawDatabase db(userPath);
  EXPECT_EQ(db.userVersion(), 36);
  EXPECT_TRUE(db.hasTable("wubi_table"));
  // V24 and V25 would have copied these tables, but V29 has already written a higher version. The
  // file therefore reaches 36 without them.
  EXPECT_FALSE(db.hasTable("english_assoc"));
  EXPECT_FALSE(db.hasTable("word_category_mapping"));
}

TEST_F(DatabaseMigratorTest, AFailingStepLeavesNothingOfItselfAndALaterStepStillRuns) {
  fs::create_directories(userPath.parent_path());
  {
    test::RawDatabase user(userPath);
    test::layOutLatestAs(user, 30);
    // The newest layout already has both tone tables. They are dropped so that finding one
    // afterwards would mean V31 left it behind.
    user.exec("DROP TABLE hanzi_tone");
    user.exec("DROP TABLE rare_tone");
    addUserRows(user);
  }
  {
    // V31 copies the Chinese rare characters and the character tones before
    // it finds no tones of rare characters.
    test::RawDatabase patch(patchPath);
    patch.exec("DROP TABLE rare_tone");
  }
  migrate(patchPath.string());

  test::RawDatabase db(userPath);
  EXPECT_TRUE(log.contains("❌ [DatabaseMigrator] V31 Migration failed: Failed to sync rare_tone: no such table"));
  // V31 had already copied this table when it failed, so its absence shows that the whole step was
  // rolled back. The single rare character below is the user's own; the patch's second one went
  // the same way.
  EXPECT_FALSE(db.hasTable("hanzi_tone"));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM rare_chinese_table"), 1);
  // V32 to V36 succeed and leave the file at 36: V31 is not tried again.
  EXPECT_EQ(db.userVersion(), 36);
  EXPECT_TRUE(log.contains("✅ [DatabaseMigrator] V32 Migration successful"));
}

TEST_F(DatabaseMigratorTest, AFailedCommitIsAFailureAndTheStepRunsAgainNextTime) {
  struct Case {
    const char* name;
    int startVersion;
    bool withPatch;
    int failingStep;
    int versionAfterRetry;
  };
  // The first case has no patch, so the retry stops at 29 behind the skipped V30. The second has
  // one, so V35 and V36 both run and it ends at 36.
  for (const Case& c : {Case{"dictionary import", 28, false, 29, 29}, Case{"unigram move", 34, true, 35, 36}}) {
    SCOPED_TRACE(c.name);
    // Both cases use the same path, so the file of the previous case, along with any journal
    // beside it, has to go first.
    fs::remove_all(userPath.parent_path());
    fs::create_directories(userPath.parent_path());
    {
      test::RawDatabase user(userPath);
      test::layOutLatestAs(user, c.startVersion);
      // Dropped so that its presence after the blocked run would betray a partial V35.
      user.exec("DROP TABLE user_unigram");
      addUserRows(user);
    }
    const std::optional<std::string> patch = c.withPatch ? std::optional(patchPath.string()) : std::nullopt;
    {
      // A reader in the middle of a read keeps the writer from committing.
      test::RawDatabase reader(userPath);
      // A plain BEGIN takes no lock. The SELECT after it takes the shared lock, which is then held
      // until COMMIT, so the migrator can prepare its changes but not commit them within its 50
      // ms.
      reader.exec("BEGIN");
      reader.rows("SELECT COUNT(*) FROM chinese_table");
      EXPECT_TRUE(migrate(patch).empty());
      reader.exec("COMMIT");
    }
    const std::string failure = "❌ [DatabaseMigrator] V" + std::to_string(c.failingStep) +
                                " Migration failed: Failed to commit: database is locked";
    EXPECT_TRUE(log.contains(failure));
    {
      test::RawDatabase db(userPath);
      // Version, rows and frequencies must all be as before; a version written without its data
      // would keep the step from running again.
      EXPECT_EQ(db.userVersion(), c.startVersion);
      EXPECT_EQ(db.integer("SELECT COUNT(*) FROM chinese_table"), 4);
      EXPECT_FALSE(db.hasTable("user_unigram"));
      EXPECT_EQ(db.integer("SELECT frequency FROM chinese_table WHERE word = '你好'"), 75000);
    }

    migrate(patch);
    test::RawDatabase db(userPath);
    EXPECT_EQ(db.userVersion(), c.versionAfterRetry);
    if (c.failingStep == 29) {
      // The four user rows plus 打卡 and 追剧; the other two dictionary words only update rows already
      // there.
      EXPECT_EQ(db.integer("SELECT COUNT(*) FROM chinese_table"), 6);
    } else {
      EXPECT_EQ(db.integer("SELECT count FROM user_unigram WHERE word = '你好'"), 2);
    }
  }
}

TEST_F(DatabaseMigratorTest, TheDictionaryStepImportsOnlyWholeWords) {
  const auto full = *ScelWriter::write(newWords());
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> bytes;  // none: no file at all
    bool succeeds;
    std::int64_t importedRows;  // rows of chinese_table added
    const char* logged;
  };
  std::vector<std::uint8_t> wrongSignature = full;
  // Changing one byte leaves all the word records intact, so the rejection comes from the
  // signature alone.
  wrongSignature[4] = 0x46;
  // Cut inside the last record (朋友): the three words before it are whole.
  const std::vector<std::uint8_t> cut(full.begin(), full.end() - 3);
  const std::vector<Case> cases = {
      {"missing", std::nullopt, false, 0, "❌ [DatabaseMigrator] 网络流行新词.scel not found in any bundle."},
      {"wrong signature", wrongSignature, false, 0, "Failed to parse scel patch file"},
      {"cut short", cut, true, 2, "cell dictionary cut short at byte"},
      {"empty file", std::vector<std::uint8_t>{}, false, 0, "Failed to parse scel patch file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's log gathers lines from all the cases. The check for a missing failure line
    // needs one that starts empty, or an earlier case's failure would be found.
    LogCapture caseLog;
    fs::remove_all(userPath.parent_path());
    fs::create_directories(userPath.parent_path());
    {
      test::RawDatabase user(userPath);
      test::layOutLatestAs(user, 28);
      addUserRows(user);
    }
    // Removes the dictionary left by the constructor or the previous case. An empty byte vector
    // then writes a file of 0 bytes, while nullopt leaves no file.
    fs::remove(dictionaryPath);
    if (c.bytes) writeBytes(dictionaryPath, *c.bytes);
    dictionary = c.bytes ? std::optional(dictionaryPath) : std::nullopt;

    migrate(std::nullopt);
    test::RawDatabase db(userPath);
    // Without a patch no later step can raise the version, so 29 or 28 tells directly whether the
    // import was committed.
    EXPECT_EQ(db.userVersion(), c.succeeds ? 29 : 28);
    // The cut file holds three whole words but adds two rows, as 你好 is already stored.
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM chinese_table"), 4 + c.importedRows);
    // Stays at 60000 in the cut case too: the broken record for 朋友 must not be applied in part.
    EXPECT_EQ(db.integer("SELECT frequency FROM chinese_table WHERE word = '朋友'"), 60000);
    EXPECT_TRUE(caseLog.contains(c.logged));
    EXPECT_EQ(caseLog.contains("V29 Migration failed"), !c.succeeds);
  }
}

TEST_F(DatabaseMigratorTest, StepsThatFindTheirDataPresentCopyNothing) {
  fs::create_directories(userPath.parent_path());
  {
    test::RawDatabase user(userPath);
    test::layOutVersion18(user);
    addUserRows(user);
    // Only the simplified model is set up, with one row in each of its two tables. V19 skips its
    // copy because they hold data, not just because they exist.
    user.exec(LexiconSchema::wordBigramModelTable("simplified"));
    user.exec(LexiconSchema::wordBigramVocabTable("simplified"));
    user.exec("INSERT INTO word_bigram_simplified VALUES ('旧', 1, X'0100000001')");
    user.exec("INSERT INTO word_bigram_vocab_simplified VALUES ('旧', 1)");
    user.exec(std::string(LexiconSchema::kWubiTable));
    user.exec("INSERT INTO wubi_table (word, wubi) VALUES ('我', 'q')");
  }
  {
    // A patch without those tables: copying them would fail.
    test::RawDatabase patch(patchPath);
    patch.exec("DROP TABLE word_bigram_simplified");
    patch.exec("DROP TABLE wubi_table");
    patch.exec("DROP TABLE bad_mapping_blacklist");
  }
  migrate(patchPath.string());

  test::RawDatabase db(userPath);
  EXPECT_TRUE(log.contains("[DatabaseMigrator] V19 tables already present with data, skipping copy"));
  EXPECT_TRUE(log.contains("✅ [DatabaseMigrator] V19 Migration successful"));
  // The old bigram tables are removed and the new index is made even when the copy is skipped.
  EXPECT_FALSE(db.hasTable("bigram_simplified"));
  EXPECT_FALSE(db.hasTable("bigram_traditional"));
  EXPECT_TRUE(db.hasIndex("idx_word_bigram_vocab_simplified_id"));

  EXPECT_TRUE(log.contains("[DatabaseMigrator] wubi_table already present with data, skipping copy"));
  EXPECT_TRUE(log.contains("✅ [DatabaseMigrator] V30 Migration successful"));
  // wubi_table was created without its indexes, so the missing index shows that V30 adds none when
  // it skips the copy.
  EXPECT_FALSE(db.hasIndex("idx_wubi_code"));
  EXPECT_EQ(db.column("SELECT word FROM wubi_table"), std::vector<std::string>{"我"});

  EXPECT_TRUE(log.contains("[DatabaseMigrator] bundle has no bad_mapping_blacklist, skipping V33."));
  // A patch without the list of bad pairs counts as nothing to do, not as a failure, and no
  // mapping is marked deleted.
  EXPECT_TRUE(log.contains("✅ [DatabaseMigrator] V33 Migration successful"));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM cn_en_mapping WHERE is_deleted = 1"), 0);

  // V32 always copies, so it fails here; the old model stays whole.
  EXPECT_TRUE(log.contains("❌ [DatabaseMigrator] V32 Migration failed: Failed to sync word_bigram_simplified: "));
  EXPECT_EQ(db.column("SELECT w1 FROM word_bigram_simplified"), std::vector<std::string>{"旧"});
  // V32 failed, yet the later steps carry the version past it.
  EXPECT_EQ(db.userVersion(), 36);
}

TEST_F(DatabaseMigratorTest, SelectionFrequencyBecomesUnigramCounts) {
  fs::create_directories(userPath.parent_path());
  {
    test::RawDatabase user(userPath);
    test::layOutLatestAs(user, 34);
    // The shipped frequency is looked up in the patch by word and reading together. 好友 has 20900
    // against a shipped 900, so it counts 2 and goes back to 900.
    user.exec(
        "INSERT INTO chinese_table (word, word_trad, pinyin, frequency, updated_at) VALUES "
        "('你好', '你好', 'ni hao', 75000, 1700000000), "   // base + 25000: 2, once
        "('电脑', '電腦', 'dian nao', 40000, 1700000100), "  // differing traditional form counts too
        "('苹果', '蘋果', 'ping guo', 29999, 1700000200), "  // base + 9999: untouched
        "('朋友', '朋友', 'peng you', 90000, 0), "           // never chosen: untouched
        "('好友', '', 'hao you', 20900, 1500000000), "       // empty traditional form: word only
        "('新词', '新詞', 'xin qi', 90000, 1700000300)");    // no shipped row with this reading
    // Existing counts are added to, and the later of the two times is kept. 你好 becomes 1.5 + 2 =
    // 3.5 and keeps its own newer time; 電腦 becomes 1.0 + 1 = 2.0 and takes the newer time of the
    // row in chinese_table.
    user.exec("INSERT INTO user_unigram VALUES ('你好', 1.5, 1800000000), ('電腦', 1.0, 1600000000)");
  }
  EXPECT_EQ(migrate(patchPath.string()), (std::vector<double>{0.5, 1.0}));

  test::RawDatabase db(userPath);
  EXPECT_EQ(db.userVersion(), 36);
  EXPECT_EQ(db.rows("SELECT word, frequency FROM chinese_table ORDER BY id"),
            (Rows{{"你好", "50000"},
                  {"电脑", "30000"},
                  {"苹果", "29999"},
                  {"朋友", "90000"},
                  {"好友", "900"},
                  {"新词", "90000"}}));
  EXPECT_EQ(db.rows("SELECT word, count, updated_at FROM user_unigram ORDER BY word"),
            (Rows{{"你好", "3.5", "1800000000"},
                  {"好友", "2.0", "1500000000"},
                  {"电脑", "1.0", "1700000100"},
                  {"電腦", "2.0", "1700000100"}}));
  // No helper table may remain in the user's file once the step is done.
  EXPECT_FALSE(db.hasTable("v35_fix"));
}

TEST(DatabaseMigratorBundleTest, FindsTheDictionaryInAnyPluginBundle) {
  test::TempDir dir;
  const fs::path app = dir / "mivelakeyboard.app";
  const fs::path plugins = app / "Contents/PlugIns";
  fs::create_directories(plugins / "A.appex");
  fs::create_directories(plugins / "B.appex/Resources");
  fs::create_directories(plugins / "C.txt");
  const Bundle bundle(app);
  // No dictionary exists yet, so the search goes through the bundle and comes back empty instead
  // of failing.
  EXPECT_FALSE(DatabaseMigrator::findNewWordsDictionary(bundle));

  // One byte is enough, as the search goes by the file's place and name and does not parse it.
  writeBytes(plugins / "B.appex/Resources/网络流行新词.scel", {1});
  EXPECT_EQ(DatabaseMigrator::findNewWordsDictionary(bundle), plugins / "B.appex/Resources/网络流行新词.scel");

  writeBytes(app / "Contents/Resources/网络流行新词.scel", {1});
  // With both files present, the app's own resources win over those of a plugin.
  EXPECT_EQ(DatabaseMigrator::findNewWordsDictionary(bundle), app / "Contents/Resources/网络流行新词.scel");
}

}  // namespace
}  // namespace mivela
