/*
 * Exercises DatabaseManager, a wrapper around one SQLite connection, against real files in a
 * temporary folder. The tests follow a connection from its lazy opening through statement caching,
 * typed binding and reading, and inserts, to transactions and snapshots. Calls on one instance
 * take turns on its queue, while a body already running there can call the instance again
 * directly. Where a test needs an independent connection, it opens a second instance on the same
 * path. Failed statements show only in return values; lastError is checked for failures to
 * connect.
 */
#include "mivela/lexicon/DatabaseManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace mivela {
namespace {

class DatabaseManagerTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name = "keyboard.db") const { return (dir_ / name).string(); }

  // Returns -1 when the query fails, so a missing table cannot pass for an empty one. The table
  // name is joined into the text because SQL parameters cannot stand for identifiers.
  static std::int64_t count(DatabaseManager& db, const std::string& table) {
    auto rows = db.query("SELECT COUNT(*) AS n FROM " + table);
    return rows.empty() ? -1 : rows[0].integer("n").value_or(-1);
  }

  test::TempDir dir_;
};

TEST_F(DatabaseManagerTest, OpensLazilyCreatesFolderAndReopensAfterClose) {
  // Constructing touches nothing on disk; the first statement creates the missing folders and
  // opens the file. After close() the next query reopens it in the same way.
  DatabaseManager db(path("Database/nested/keyboard.db"));
  EXPECT_FALSE(db.isConnected());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Database"));

  ASSERT_TRUE(db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
  EXPECT_TRUE(db.isConnected());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Database/nested/keyboard.db"));
  ASSERT_TRUE(db.insert("INSERT INTO t (v) VALUES (?)", {"a"}).has_value());

  auto journal = db.query("PRAGMA journal_mode");
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].text("journal_mode"), "wal");

  db.close();
  EXPECT_FALSE(db.isConnected());
  EXPECT_EQ(count(db, "t"), 1);
  EXPECT_TRUE(db.isConnected());

  // A second instance on the same file sees the same rows.
  DatabaseManager other(path("Database/nested/keyboard.db"));
  EXPECT_EQ(count(other, "t"), 1);
}

TEST_F(DatabaseManagerTest, ConnectFailuresSetLastErrorAndLaterCallsRetry) {
  DatabaseManager empty("");
  EXPECT_FALSE(empty.connect());
  EXPECT_EQ(empty.lastError(), "Database path is empty");
  EXPECT_TRUE(empty.query("SELECT 1").empty());
  EXPECT_FALSE(empty.execute("SELECT 1"));
  EXPECT_FALSE(empty.insert("SELECT 1").has_value());
  // The assignment also returns true, so a body that ran by mistake would both be noticed and ask
  // for a commit.
  bool ran = false;
  EXPECT_FALSE(empty.transaction([&] { return ran = true; }));
  EXPECT_FALSE(ran);

  // A folder on the way is a plain file.
  std::ofstream(dir_ / "blocker") << "x";
  DatabaseManager blocked(path("blocker/sub/keyboard.db"));
  EXPECT_FALSE(blocked.connect());
  EXPECT_TRUE(blocked.lastError()->starts_with("Failed to create database directory: ")) << *blocked.lastError();

  // The database path is a folder: the open fails, and succeeds once it is gone.
  std::filesystem::create_directories(dir_ / "busy.db");
  DatabaseManager db(path("busy.db"));
  EXPECT_TRUE(db.query("SELECT 1 AS one").empty());
  ASSERT_TRUE(db.lastError().has_value());
  EXPECT_TRUE(db.lastError()->starts_with("Failed to open database: ")) << *db.lastError();
  EXPECT_NE(db.lastError()->find(" (code: "), std::string::npos);
  // The folder is empty, so remove() can delete it. The same instance then connects on its next
  // query, which also clears the earlier error.
  std::filesystem::remove(dir_ / "busy.db");
  EXPECT_EQ(db.query("SELECT 1 AS one").size(), 1u);
  EXPECT_FALSE(db.lastError().has_value());
}

TEST_F(DatabaseManagerTest, BindsAndReadsTypedValues) {
  DatabaseManager db(path());
  // The columns have no declared type, so SQLite keeps each value in the kind it was bound as. An
  // INTEGER column, for instance, would store 1.0 as the integer 1 and spoil the checks on kinds.
  ASSERT_TRUE(db.execute("CREATE TABLE v (i, r, t, b, n)"));
  // 1 << 40 does not fit in 32 bits, so a narrowed bind or read would show. The string is given
  // its length because a bare literal would already end at the NUL.
  ASSERT_TRUE(db.execute("INSERT INTO v VALUES (?, ?, ?, ?, ?)",
                         {std::int64_t{1} << 40, 2.5, std::string("a\0b", 3), DatabaseBlob{1, 2}, nullptr}));
  // Two placeholders receive five values: 7 and 1.0 are bound, and the three left over are ignored
  // without failing the statement.
  ASSERT_TRUE(db.execute("INSERT INTO v VALUES (?, ?, X'00FF', CAST(X'61FF62' AS TEXT), NULL)",
                         {7, 1.0f, "surplus", "values", "dropped"}));

  auto rows = db.query("SELECT i, r, t, b, n, typeof(b) AS bt FROM v ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].integer("i"), std::int64_t{1} << 40);
  EXPECT_EQ(rows[0].real("r"), 2.5);
  EXPECT_EQ(rows[0].text("t"), "a");  // text ends at its first NUL
  EXPECT_EQ(rows[0].text("bt"), "null");  // a blob parameter is never bound
  EXPECT_TRUE(rows[0].find("n")->isNull());

  EXPECT_EQ(rows[1].integer("i"), 7);
  EXPECT_EQ(rows[1].real("r"), 1.0);
  ASSERT_NE(rows[1].blob("t"), nullptr);
  EXPECT_EQ(*rows[1].blob("t"), (DatabaseBlob{0x00, 0xFF}));
  EXPECT_EQ(rows[1].text("b"), "a\xEF\xBF\xBD" "b");  // invalid UTF-8 replaced
  EXPECT_TRUE(rows[1].find("n")->isNull());
  // Typed reads answer only for the stored kind.
  EXPECT_FALSE(rows[1].integer("r").has_value());
  EXPECT_FALSE(rows[1].text("i").has_value());
  EXPECT_FALSE(rows[1].integer("missing").has_value());

  // When two columns share a name, the row keeps one entry and the later value replaces the
  // earlier one.
  auto same = db.query("SELECT 1 AS x, 'later' AS x");
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].size(), 1u);
  EXPECT_EQ(same[0].text("x"), "later");
}

TEST_F(DatabaseManagerTest, StatementCacheHoldsAHundredAndLaterTextsStillRun) {
  DatabaseManager db(path());
  // Each k gives a different statement text and so needs its own cache entry, while the bound
  // value changes from round to round. Round 2 with k = 5 must give 2005.
  const auto sqlFor = [](int k) { return "SELECT ? + " + std::to_string(k) + " AS v"; };
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 130; ++k) {
      SCOPED_TRACE(k);
      auto rows = db.query(sqlFor(k), {round * 1000});
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].integer("v"), round * 1000 + k);
    }
    EXPECT_EQ(db.cachedStatementCount(), DatabaseManager::kStatementCacheCapacity);
  }
  // A cached statement keeps no bindings from its previous use.
  auto unbound = db.query(sqlFor(0));
  // NULL + 0 is NULL in SQL. Had the last round's binding survived, the result would be 2000.
  ASSERT_EQ(unbound.size(), 1u);
  EXPECT_TRUE(unbound[0].find("v")->isNull());

  db.close();
  // Prepared statements belong to their connection, so closing must empty the cache. The next
  // query prepares its text again and gives 1 + 129 = 130.
  EXPECT_EQ(db.cachedStatementCount(), 0u);
  EXPECT_EQ(db.query(sqlFor(129), {1})[0].integer("v"), 130);
}

TEST_F(DatabaseManagerTest, FailedStatementsGiveEmptyResultsWithoutError) {
  DatabaseManager db(path());
  ASSERT_TRUE(db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, word TEXT UNIQUE)"));
  EXPECT_TRUE(db.query("SELECT nonsense FROM nowhere").empty());
  // query() returns an empty list for a failure and for no rows alike; tryQuery() tells them
  // apart, with no value for a failure and an empty list for no rows.
  EXPECT_FALSE(db.tryQuery("SELECT nonsense FROM nowhere").has_value());
  ASSERT_TRUE(db.tryQuery("SELECT * FROM t").has_value());
  EXPECT_TRUE(db.tryQuery("SELECT * FROM t")->empty());
  EXPECT_FALSE(db.execute("NOT SQL"));
  EXPECT_FALSE(db.execute(""));
  // A statement that yields a row does not count as completed.
  EXPECT_FALSE(db.execute("PRAGMA user_version"));
  EXPECT_TRUE(db.execute("PRAGMA user_version = 3"));
  EXPECT_FALSE(db.lastError().has_value());
  EXPECT_TRUE(db.isConnected());
}

// SQLite keeps the last row id per connection, not per table. The ids run 41 from a, then 1 from
// b, and the ignored insert into a still reports b's 1, so a returned id does not prove that a row
// was added.
TEST_F(DatabaseManagerTest, InsertReturnsRowIdsAsSqliteKeepsThem) {
  DatabaseManager db(path());
  ASSERT_TRUE(db.execute("CREATE TABLE a (id INTEGER PRIMARY KEY, word TEXT UNIQUE)"));
  ASSERT_TRUE(db.execute("CREATE TABLE b (id INTEGER PRIMARY KEY, word TEXT UNIQUE)"));

  EXPECT_EQ(db.insert("INSERT INTO a (id, word) VALUES (41, ?)", {"x"}), 41);
  EXPECT_EQ(db.insert("INSERT INTO b (word) VALUES (?)", {"y"}), 1);
  // A violated constraint gives none and leaves lastError alone.
  EXPECT_FALSE(db.insert("INSERT INTO a (word) VALUES (?)", {"x"}).has_value());
  EXPECT_FALSE(db.lastError().has_value());
  // An ignored conflict completes without a row: the previous id stays.
  EXPECT_EQ(db.insert("INSERT OR IGNORE INTO a (word) VALUES (?)", {"x"}), 1);
  EXPECT_EQ(count(db, "a"), 1);
}

TEST_F(DatabaseManagerTest, TransactionCommitsRollsBackAndRefusesNesting) {
  DatabaseManager db(path());
  ASSERT_TRUE(db.execute("CREATE TABLE t (v INTEGER)"));

  EXPECT_TRUE(db.transaction([&] {
    // The body runs on the queue and calls the same instance without waiting.
    EXPECT_TRUE(db.execute("INSERT INTO t VALUES (1)"));
    EXPECT_EQ(count(db, "t"), 1);
    bool innerRan = false;
    // The refused inner call leaves the outer transaction intact: its body carries on, and both
    // rows are committed.
    EXPECT_FALSE(db.transaction([&] { return innerRan = true; }));
    EXPECT_FALSE(innerRan);
    return db.execute("INSERT INTO t VALUES (2)");
  }));
  EXPECT_EQ(count(db, "t"), 2);

  // The body's return value decides the outcome. Row 3 was inserted successfully, but false rolls
  // it back and the count stays at 2.
  EXPECT_FALSE(db.transaction([&] {
    db.execute("INSERT INTO t VALUES (3)");
    return false;
  }));
  EXPECT_EQ(count(db, "t"), 2);
}

TEST_F(DatabaseManagerTest, FailedCommitRollsBackAndLeavesNoTransactionOpen) {
  DatabaseManager db(path());
  // SQLite applies this setting per connection and ignores it inside a transaction, so it comes
  // first and the instance must not be closed before the test ends.
  ASSERT_TRUE(db.execute("PRAGMA foreign_keys = ON"));
  ASSERT_TRUE(db.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
  ASSERT_TRUE(db.execute(
      "CREATE TABLE child (parent_id INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)"));

  // The deferred foreign key is only checked, and refused, at COMMIT.
  EXPECT_FALSE(db.transaction([&] { return db.execute("INSERT INTO child VALUES (99)"); }));
  EXPECT_EQ(count(db, "child"), 0);
  // SQLite refuses BEGIN while a transaction is open, so this success shows that the failed commit
  // left none behind.
  EXPECT_TRUE(db.transaction([&] { return db.execute("INSERT INTO parent VALUES (1)"); }));
  EXPECT_EQ(count(db, "parent"), 1);
}

TEST_F(DatabaseManagerTest, ExclusiveRunKeepsOtherThreadsOutOfItsTransaction) {
  DatabaseManager db(path());
  ASSERT_TRUE(db.execute("CREATE TABLE t (v INTEGER)"));

  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::int64_t seen = -1;
  std::thread reader;
  db.runExclusive([&] {
    EXPECT_TRUE(db.execute("BEGIN TRANSACTION"));
    EXPECT_TRUE(db.execute("INSERT INTO t VALUES (1)"));
    reader = std::thread([&] {
      started = true;
      seen = count(db, "t");
      done = true;
    });
    while (!started) std::this_thread::yield();
    // Gives the reader time to get in if it could. Its count() has to wait for the run to end, so
    // done must still be false here.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load()) << "a statement of another thread ran inside the exclusive run";
    EXPECT_TRUE(db.execute("ROLLBACK"));
  });
  // Joined only after the exclusive run: inside it, the reader would wait for the run and the run
  // for the reader. The join also makes the plain variable seen readable here, and 0 shows that
  // the reader ran after the rollback.
  reader.join();
  EXPECT_EQ(seen, 0);
}

TEST_F(DatabaseManagerTest, ReadSnapshotReadsOneStateAndEndsBeforeAWrite) {
  DatabaseManager db(path());
  DatabaseManager other(path());
  ASSERT_TRUE(db.execute("CREATE TABLE t (v INTEGER)"));
  // Another connection's write, made while the snapshot is open.
  const auto writeElsewhere = [&](std::int64_t value) {
    std::thread([&] { EXPECT_TRUE(other.execute("INSERT INTO t VALUES (?)", {value})); }).join();
  };

  // The other connection commits row 1, yet the snapshot still counts 0. SQLite refuses to turn an
  // outdated read transaction into a writing one, so the snapshot has to end before row 2 goes in;
  // the count is then 2, with row 1 visible.
  db.readSnapshot([&] {
    EXPECT_EQ(count(db, "t"), 0);
    writeElsewhere(1);
    EXPECT_EQ(count(db, "t"), 0);
    db.readSnapshot([&] { EXPECT_EQ(count(db, "t"), 0); });  // nested: the same state
    // A write of its own ends the snapshot and then runs as usual.
    EXPECT_TRUE(db.execute("INSERT INTO t VALUES (2)"));
    EXPECT_EQ(count(db, "t"), 2);
    EXPECT_TRUE(db.transaction([&] { return db.execute("INSERT INTO t VALUES (3)"); }));
  });
  EXPECT_EQ(count(db, "t"), 3);

  // Nothing stays open: a later snapshot sees later writes.
  writeElsewhere(4);
  // readSnapshot() passes on its body's result, here 4 for the rows 1 to 4.
  EXPECT_EQ(db.readSnapshot([&] { return count(db, "t"); }), 4);
}

TEST_F(DatabaseManagerTest, ConcurrentCallersAndInstancesStayConsistent) {
  DatabaseManager first(path());
  DatabaseManager second(path());
  ASSERT_TRUE(first.execute("CREATE TABLE t (v INTEGER)"));

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Even threads share one instance and odd threads the other, so callers compete both within
      // a queue and between two connections. Four threads with 25 inserts each make 100 rows, and
      // each transaction must succeed, so a busy database has to be waited for.
      DatabaseManager& db = t % 2 == 0 ? first : second;
      for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(db.transaction([&] { return db.execute("INSERT INTO t VALUES (?)", {i}); }));
        EXPECT_FALSE(db.query("SELECT COUNT(*) AS n FROM t").empty());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(count(first, "t"), 100);
  EXPECT_EQ(count(second, "t"), 100);
}

}  // namespace
}  // namespace mivela
