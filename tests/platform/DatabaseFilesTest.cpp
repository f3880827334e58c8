// Moving a database aside with its companion files, under a free name, and
// the check of its header that comes before SQLite opens it.

#include "mivela/platform/DatabaseFiles.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using database_files::existsAtAll;
using database_files::moveAside;

// Writes the file's own name into it, so the file is not empty.
void touch(const fs::path& path) { std::ofstream(path) << path.filename().string(); }

TEST(DatabaseFilesTest, TheDatabaseAndItsCompanionsMoveTogetherUnderAFreeName) {
  test::TempDir dir;
  // SQLite finds a log by adding "-wal" to the database's name, so the suffix must go between the
  // two for the moved files to still belong together.
  const fs::path db = dir / "keyboard.db";
  touch(db);
  touch(dir / "keyboard.db-wal");
  // An earlier move took the plain name (only its log is left).
  touch(dir / "keyboard.db.damaged-x-wal");

  const auto moved = moveAside(db, ".damaged-x");
  EXPECT_TRUE(moved.error.empty()) << moved.error;
  ASSERT_TRUE(moved.aside.has_value());
  // A name is free only if no companion holds it either. `keyboard.db.damaged-x` does not exist,
  // but its `-wal` does, so the move takes `-1` for all files.
  EXPECT_EQ(*moved.aside, dir / "keyboard.db.damaged-x-1");
  EXPECT_TRUE(existsAtAll(dir / "keyboard.db.damaged-x-1"));
  EXPECT_TRUE(existsAtAll(dir / "keyboard.db.damaged-x-1-wal"));
  // A companion that was not there is not made up.
  EXPECT_FALSE(existsAtAll(dir / "keyboard.db.damaged-x-1-shm"));
  EXPECT_FALSE(existsAtAll(db));
  EXPECT_FALSE(existsAtAll(dir / "keyboard.db-wal"));
}

TEST(DatabaseFilesTest, NothingToMoveIsNoError) {
  test::TempDir dir;
  const auto moved = moveAside(dir / "keyboard.db", ".replaced-x");
  EXPECT_FALSE(moved.aside.has_value());
  EXPECT_TRUE(moved.error.empty());
}

TEST(DatabaseFilesTest, ALinkThatLeadsNowhereStillCounts) {
  test::TempDir dir;
  // `fs::exists` follows links and would report this one as missing, so a check built on it would
  // leave the link behind.
  fs::create_symlink(dir / "missing", dir / "keyboard.db-shm");
  EXPECT_TRUE(existsAtAll(dir / "keyboard.db-shm"));
  const auto moved = moveAside(dir / "keyboard.db", ".unwritable-x");
  // A companion alone is enough for a move: `aside` is set although there is no database file.
  ASSERT_TRUE(moved.aside.has_value());
  EXPECT_TRUE(existsAtAll(dir / "keyboard.db.unwritable-x-shm"));
}

TEST(DatabaseFilesTest, TheHeaderCheckFailsOnlyFilesThatOpeningWouldHarm) {
  test::TempDir dir;
  const std::string header(database_files::kHeaderString);
  const std::string page(4096, 'p');
  struct Case {
    // Also names the case's files, so names must differ.
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> log;
    const char* fault;  // null: may be opened
  };
  // The header string is 16 bytes long with its closing zero, which is why "SQLite format 4" has
  // one added. A write-ahead log starts with a 32-byte header, so 32 bytes alone hold no page.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, std::nullopt, nullptr},
      {"a database", header + page, page, nullptr},
      {"empty", "", std::nullopt, nullptr},
      {"empty beside an empty log", "", "", nullptr},
      {"empty beside a log of its header alone", "", std::string(32, 'h'), nullptr},
      {"empty beside a log that holds pages", "", std::string(32, 'h') + page, "is empty beside a log that holds pages"},
      {"shorter than the header string", "SQLite", std::nullopt, "is shorter than SQLite's header string"},
      {"header string zeroed", std::string(16, '\0') + page, page, "does not begin with SQLite's header string"},
      {"one byte of the header string changed", "SQLite format 4" + std::string(1, '\0') + page, std::nullopt,
       "does not begin with SQLite's header string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path db = dir / (std::string(c.name) + ".db");
    // A missing optional writes no file, while an empty string makes an empty one; the cases rely
    // on the difference.
    if (c.file) std::ofstream(db, std::ios::binary) << *c.file;
    if (c.log) std::ofstream(db.string() + "-wal", std::ios::binary) << *c.log;
    EXPECT_EQ(database_files::headerFault(db), c.fault ? std::optional<std::string>(c.fault) : std::nullopt);
  }
}

}  // namespace
}  // namespace mivela
