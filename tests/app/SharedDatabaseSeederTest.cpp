/*
 * Checks when the seeder replaces the shared lexicon database with the embedded copy and when it
 * must keep its hands off. Each test prepares real SQLite files in a temporary folder, runs the
 * seeder and compares bytes and file names. A database with lexicon rows stays, an unusable one is
 * moved aside together with its log files, and a locked one is left as it is. If there is no
 * container or no copy to install, the seeder fails without changing anything.
 */
#include "mivela/app/SharedDatabaseSeeder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using Outcome = SharedDatabaseSeeder::Outcome;

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Opening creates the file if it is missing, so this both makes and changes databases. The
// connection is closed before the seeder runs, so it holds no lock.
void run(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

struct SeederFixture : ::testing::Test {
  SeederFixture() {
    fs::create_directories(shared.parent_path());
    run(embedded, "CREATE TABLE chinese_table (id INTEGER PRIMARY KEY, word TEXT); INSERT INTO chinese_table VALUES (1, '你好');");
  }
  // A new seeder for each call, so anything that carries over from one call to the next is in the
  // files.
  SharedDatabaseSeeder seeder() const { return SharedDatabaseSeeder(dir.path() / "container", embedded); }
  std::vector<fs::path> asideFiles() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(shared.parent_path())) {
      if (entry.path().filename().string().starts_with("keyboard.db.replaced-")) found.push_back(entry.path().filename());
    }
    // Directory order is unspecified. Sorted, the plain name comes before the same name with
    // "-shm", and that before "-wal", so tests can rely on positions 0, 1 and 2.
    std::sort(found.begin(), found.end());
    return found;
  }

  // Declared first because the two paths below are built from it.
  test::TempDir dir;
  fs::path embedded = dir / "embedded.db";
  fs::path shared = dir / "container/Database/keyboard.db";
};

TEST_F(SeederFixture, AUsableDatabaseIsLeftByteIdentical) {
  // Row 7 and the user table are not in the embedded copy, so a replacement could not pass
  // unnoticed.
  run(shared, "CREATE TABLE chinese_table (id INTEGER PRIMARY KEY); INSERT INTO chinese_table VALUES (7);"
              "CREATE TABLE user_table (x); INSERT INTO user_table VALUES ('mine');");
  const std::string before = bytesOf(shared);
  EXPECT_EQ(seeder().seed(), Outcome::usable);
  EXPECT_TRUE(bytesOf(shared) == before);
  EXPECT_TRUE(asideFiles().empty());
}

TEST_F(SeederFixture, AMissingOrEmptyLexiconTableOrAForeignFileIsReplacedAndKeptAside) {
  const struct {
    const char* name;
    std::function<void()> make;
    std::string wal = "old wal";
  } cases[] = {
      {"no chinese_table", [&] { run(shared, "CREATE TABLE user_table (x); INSERT INTO user_table VALUES ('mine');"); }},
      {"empty chinese_table", [&] { run(shared, "CREATE TABLE chinese_table (id INTEGER PRIMARY KEY);"); }},
      {"not a database", [&] { std::ofstream(shared, std::ios::binary) << std::string(4096, 'x'); }},
      // SQLite deletes the log of an empty file as it opens it.
      {"empty beside a log that holds pages", [&] { std::ofstream(shared, std::ios::binary); },
       std::string(32 + 24 + 4096, 'w')},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Clears what the previous case left. Its files kept aside would otherwise add to the three
    // expected below.
    for (const auto& entry : fs::directory_iterator(shared.parent_path())) fs::remove(entry.path());
    test.make();
    // The log files are written after the database is made and closed, because SQLite would
    // process or delete them if it opened the database afterwards.
    std::ofstream(shared.string() + "-wal", std::ios::binary) << test.wal;
    std::ofstream(shared.string() + "-shm", std::ios::binary) << "old shm";
    const std::string before = bytesOf(shared);

    EXPECT_EQ(seeder().seed(), Outcome::replaced);
    EXPECT_TRUE(bytesOf(shared) == bytesOf(embedded));
    EXPECT_FALSE(fs::exists(shared.string() + "-wal"));
    EXPECT_FALSE(fs::exists(shared.string() + "-shm"));
    const auto aside = asideFiles();
    // The database, its shared-memory index and its log. They must move together: an old log left
    // beside the new database could be taken for its own.
    ASSERT_EQ(aside.size(), 3u);
    // The old files, together (SQLite may have rewritten the shared-memory index).
    EXPECT_TRUE(bytesOf(shared.parent_path() / aside[0]) == before);
    EXPECT_TRUE(aside[1].string().ends_with("-shm"));
    EXPECT_EQ(aside[2].string(), aside[0].string() + "-wal");
    EXPECT_TRUE(bytesOf(shared.parent_path() / aside[2]) == test.wal);
    EXPECT_EQ(seeder().probe(), SharedDatabaseSeeder::Probe::usable);
  }
}

TEST_F(SeederFixture, AMissingDatabaseIsCopiedIn) {
  // The folder goes too, so the seeder has to create it before it can copy.
  fs::remove_all(shared.parent_path());
  EXPECT_EQ(seeder().seed(), Outcome::replaced);
  EXPECT_TRUE(bytesOf(shared) == bytesOf(embedded));
  // Nothing left under a temporary name.
  EXPECT_EQ(std::distance(fs::directory_iterator(shared.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SeederFixture, ALockedDatabaseIsLeftAlone) {
  // Without a lexicon table this database would be replaced, as in the cases above. Only the lock
  // held below makes the outcome differ.
  run(shared, "CREATE TABLE user_table (x); INSERT INTO user_table VALUES ('mine');");
  const std::string before = bytesOf(shared);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(shared.c_str(), &holder), SQLITE_OK);
  // As while the input method migrates it.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; CREATE TABLE chinese_table (id INTEGER PRIMARY KEY);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The exclusive transaction keeps other connections from reading, so the probe cannot tell
  // whether the table is there. It reports that as unreadable, and seeding then changes nothing.
  EXPECT_EQ(seeder().probe(), SharedDatabaseSeeder::Probe::unreadable);
  EXPECT_EQ(seeder().seed(), Outcome::leftAlone);
  // Undoes the half-made table, so the file can be compared with its earlier bytes.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_TRUE(bytesOf(shared) == before);
  EXPECT_TRUE(asideFiles().empty());
}

TEST_F(SeederFixture, WithoutAContainerOrACarriedCopyNothingIsTouched) {
  EXPECT_EQ(SharedDatabaseSeeder(std::nullopt, embedded).seed(), Outcome::failed);
  run(shared, "CREATE TABLE user_table (x);");
  const std::string before = bytesOf(shared);
  // The shared database here has no lexicon table and would be due for replacement. With no copy
  // to put in its place it must stay where it is and not be moved aside.
  EXPECT_EQ(SharedDatabaseSeeder(dir.path() / "container", dir / "missing.db").seed(), Outcome::failed);
  EXPECT_TRUE(bytesOf(shared) == before);
  EXPECT_TRUE(asideFiles().empty());
}

}  // namespace
}  // namespace mivela
