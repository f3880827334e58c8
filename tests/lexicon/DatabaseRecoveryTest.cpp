// The recovery of a damaged lexicon database: telling a damaged file from a
// usable one, moving it aside with its companions, and carrying the user's
// learnt rows over into a fresh copy.

#include "mivela/lexicon/DatabaseRecovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "MigrationTestDatabases.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(DatabaseRecovery, TellsADamagedFileFromAUsableOne) {
  test::TempDir dir;
  const fs::path good = dir / "good.db";
  {
    test::RawDatabase db(good);
    test::layOutLatestAs(db, 35);
  }
  EXPECT_EQ(DatabaseRecovery::diagnose(good.string()), std::nullopt);

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    const char* reason;
  };
  const std::string log(32 + 24 + 4096, 'w');
  const std::vector<Case> cases = {
      {"empty file", [](const fs::path& path) { writeBytes(path, ""); }, "lacks the lexicon's tables"},
      // Opening it would delete its log: it is not opened.
      {"empty file beside a log that holds pages",
       [&](const fs::path& path) {
         writeBytes(path, "");
         writeBytes(path.string() + "-wal", log);
       },
       "is not a readable database"},
      {"foreign database",
       [](const fs::path& path) {
         test::RawDatabase db(path);
         db.exec("CREATE TABLE notes (text TEXT)");
       },
       "lacks the lexicon's tables"},
      {"not a database", [](const fs::path& path) { writeBytes(path, std::string(8192, 'x')); },
       "is not a readable database"},
      {"missing", [](const fs::path&) {}, "cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / (std::string(c.name) + ".db");
    c.write(path);
    const auto reason = DatabaseRecovery::diagnose(path.string());
    ASSERT_TRUE(reason.has_value());
    EXPECT_NE(reason->find(c.reason), std::string::npos) << *reason;
  }
  std::ifstream kept(dir / "empty file beside a log that holds pages.db-wal", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), {}) == log) << "the log is left as it was";
}

TEST(DatabaseRecovery, MovesTheFileAndItsCompanionsAsideUnderAFreeName) {
  test::TempDir dir;
  const fs::path path = dir / "keyboard.db";
  for (const char* suffix : {"", "-wal", "-shm"}) writeBytes(path.string() + suffix, suffix);
  writeBytes(path.string() + ".damaged-20260101-000000", "taken");

  const auto aside = DatabaseRecovery::moveAside(path.string(), "20260101-000000");
  ASSERT_TRUE(aside.has_value());
  EXPECT_EQ(*aside, path.string() + ".damaged-20260101-000000-1");
  EXPECT_FALSE(fs::exists(path));
  for (const char* suffix : {"-wal", "-shm"}) EXPECT_TRUE(fs::exists(*aside + suffix)) << suffix;
  EXPECT_EQ(DatabaseRecovery::moveAside(path.string(), "20260101-000000"), std::nullopt) << "nothing left to move";
}

TEST(DatabaseRecovery, CarriesTheLearntRowsOverAndLeavesTheShippedOnes) {
  test::TempDir dir;
  const fs::path damaged = dir / "damaged.db";
  const fs::path fresh = dir / "fresh.db";
  {
    test::RawDatabase db(damaged);
    test::layOutLatestAs(db, 35);
    db.exec("INSERT INTO chinese_table (word, pinyin, frequency, updated_at) VALUES ('你好', 'ni hao', 500, 0)");
    db.exec("INSERT INTO chinese_table (word, pinyin, frequency, updated_at) VALUES ('好的', 'hao de', 900, 17)");
    db.exec("INSERT INTO chinese_table (word, pinyin, frequency, updated_at) VALUES ('喵星', 'miao xing', 70, 18)");
    db.exec("INSERT INTO user_unigram (word, count, updated_at) VALUES ('好的', 3.5, 17)");
    db.exec("INSERT INTO user_bigram (prev, word, count, updated_at) VALUES ('你好', '好的', 2, 17)");
  }
  {
    test::RawDatabase db(fresh);
    test::layOutLatestAs(db, 35);
    db.exec("INSERT INTO chinese_table (word, pinyin, frequency, updated_at) VALUES ('好的', 'hao de', 100, 0)");
    db.exec("INSERT INTO user_unigram (word, count, updated_at) VALUES ('好的', 1, 1)");
  }
  const auto carried = DatabaseRecovery::carryOverLearntRows(damaged.string(), fresh.string());
  EXPECT_EQ(carried.words, 2);
  EXPECT_EQ(carried.counts, 2);
  EXPECT_EQ(carried.partlyReadTables, 0);

  test::RawDatabase db(fresh);
  EXPECT_EQ(db.integer("SELECT frequency FROM chinese_table WHERE word = '好的'"), 900) << "the higher count kept";
  EXPECT_EQ(db.integer("SELECT count(*) FROM chinese_table WHERE word = '好的'"), 1) << "merged by word and reading";
  EXPECT_EQ(db.integer("SELECT count(*) FROM chinese_table WHERE word = '喵星' AND updated_at = 18"), 1);
  EXPECT_EQ(db.integer("SELECT count(*) FROM chinese_table WHERE word = '你好'"), 0) << "a shipped row stays behind";
  EXPECT_EQ(db.integer("SELECT CAST(count * 10 AS INTEGER) FROM user_unigram WHERE word = '好的'"), 35);
  EXPECT_EQ(db.integer("SELECT count(*) FROM user_bigram"), 1);
}

// The learnt rows of a file whose header string alone is damaged, some of
// them only in its log, are read from a copy of both with the string
// restored; the file and its log stay as they were, and the copy goes.
TEST(DatabaseRecovery, CarriesOverTheLogOfAFileWhoseHeaderStringIsDamaged) {
  test::TempDir dir;
  const fs::path damaged = dir / "keyboard.db.damaged-20260101-000000";
  const fs::path fresh = dir / "keyboard.db";
  {
    test::RawDatabase db(fresh);
    test::layOutLatestAs(db, 35);
  }
  {
    test::RawDatabase writer(dir / "writer.db");
    test::layOutLatestAs(writer, 35);
    writer.exec("INSERT INTO chinese_table (word, pinyin, frequency, updated_at) VALUES ('喵星', 'miao xing', 70, 18)");
    writer.exec("PRAGMA journal_mode = WAL");
    writer.exec("PRAGMA wal_autocheckpoint = 0");
    writer.exec("INSERT INTO user_unigram (word, count, updated_at) VALUES ('你好', 3, 19)");
    // Copied while the writer is open: the log is not merged.
    fs::copy_file(dir / "writer.db", damaged);
    fs::copy_file(dir / "writer.db-wal", damaged.string() + "-wal");
  }
  {
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    file.write(std::string(16, '\0').data(), 16);
  }
  const auto bytesOf = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string file = bytesOf(damaged);
  const std::string log = bytesOf(damaged.string() + "-wal");
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.path())) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  const auto before = names();

  const auto carried = DatabaseRecovery::carryOverLearntRows(damaged.string(), fresh.string());
  EXPECT_EQ(carried.words, 1);
  EXPECT_EQ(carried.counts, 1) << "the row only in the log";
  {
    test::RawDatabase db(fresh);
    EXPECT_EQ(db.integer("SELECT count FROM user_unigram WHERE word = '你好'"), 3);
  }
  EXPECT_TRUE(bytesOf(damaged) == file);
  EXPECT_TRUE(bytesOf(damaged.string() + "-wal") == log);
  EXPECT_EQ(names(), before) << "nothing of the restored copy is left";
}

// Repairs leave fewer copies: the newest copy holding user rows stays, a
// copy of 0 bytes and one whose user rows are all in the database go, and a
// copy with a row the database lacks, or one that cannot be read, stays.
TEST(DatabaseRecovery, PruningKeepsTheNewestCopyWithUserRowsAndEveryCopyNotCarriedOver) {
  test::TempDir dir;
  const fs::path database = dir / "keyboard.db";
  const auto layOut = [](const fs::path& path, const std::vector<std::string>& learnt) {
    test::RawDatabase db(path);
    test::layOutLatestAs(db, 35);
    for (const auto& word : learnt) {
      db.exec("INSERT INTO chinese_table (word, pinyin, frequency, updated_at) VALUES ('" + word + "', 'x', 1, 5)");
    }
  };
  layOut(database, {"喵星", "来客"});
  const std::string base = database.string();
  layOut(base + ".damaged-20260105-000000", {"喵星"});            // newest with rows: stays
  layOut(base + ".unwritable-20260104-000000", {"来客"});         // carried over: goes
  layOut(base + ".damaged-20260103-000000", {"没带过来"});        // a row the database lacks: stays
  writeBytes(base + ".damaged-20260102-000000", "");               // nothing in it: goes
  writeBytes(base + ".damaged-20260102-000001", "");               // empty, but its log holds pages: stays
  writeBytes(base + ".damaged-20260102-000001-wal", std::string(32 + 24 + 4096, 'w'));
  writeBytes(base + ".damaged-20260101-000000", std::string(8192, 'x'));  // unreadable: stays
  layOut(base + ".damaged-20260106-000000", {});                  // newer, but no user rows: goes

  EXPECT_EQ(DatabaseRecovery::asideCopies(base).front(), base + ".damaged-20260106-000000");
  const auto deleted = DatabaseRecovery::pruneAsideCopies(base);
  EXPECT_EQ(deleted, (std::vector<std::string>{base + ".damaged-20260106-000000", base + ".unwritable-20260104-000000",
                                               base + ".damaged-20260102-000000"}));
  EXPECT_EQ(DatabaseRecovery::asideCopies(base),
            (std::vector<std::string>{base + ".damaged-20260105-000000", base + ".damaged-20260103-000000",
                                      base + ".damaged-20260102-000001", base + ".damaged-20260101-000000"}));
  EXPECT_TRUE(fs::exists(base + ".damaged-20260102-000001-wal"));
}

}  // namespace
}  // namespace mivela
