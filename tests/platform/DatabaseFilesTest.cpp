// Moving a database aside with its companion files, under a free name.

#include "mivela/platform/DatabaseFiles.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using database_files::existsAtAll;
using database_files::moveAside;

void touch(const fs::path& path) { std::ofstream(path) << path.filename().string(); }

TEST(DatabaseFilesTest, TheDatabaseAndItsCompanionsMoveTogetherUnderAFreeName) {
  test::TempDir dir;
  const fs::path db = dir / "keyboard.db";
  touch(db);
  touch(dir / "keyboard.db-wal");
  // An earlier move took the plain name (only its log is left).
  touch(dir / "keyboard.db.damaged-x-wal");

  const auto moved = moveAside(db, ".damaged-x");
  EXPECT_TRUE(moved.error.empty()) << moved.error;
  ASSERT_TRUE(moved.aside.has_value());
  EXPECT_EQ(*moved.aside, dir / "keyboard.db.damaged-x-1");
  EXPECT_TRUE(existsAtAll(dir / "keyboard.db.damaged-x-1"));
  EXPECT_TRUE(existsAtAll(dir / "keyboard.db.damaged-x-1-wal"));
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
  fs::create_symlink(dir / "missing", dir / "keyboard.db-shm");
  EXPECT_TRUE(existsAtAll(dir / "keyboard.db-shm"));
  const auto moved = moveAside(dir / "keyboard.db", ".unwritable-x");
  ASSERT_TRUE(moved.aside.has_value());
  EXPECT_TRUE(existsAtAll(dir / "keyboard.db.unwritable-x-shm"));
}

}  // namespace
}  // namespace mivela
