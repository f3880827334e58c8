#pragma once
// Seeds the shared lexicon database ("Database/keyboard.db" in the App Group
// container) from the copy carried by the input-method bundle.
//
// The input method may hold the shared database open, migrate it, or have
// written the user's tables into it, so it is replaced only when it is
// plainly unusable: missing, not a database, or without rows in its
// `chinese_table` (the table missing or empty). A database that is busy or
// cannot be read for another reason is left alone. A replaced database is
// kept: the file and its "-wal" and "-shm" companions move aside under
// "keyboard.db.replaced-<UTC time>"; the carried copy is written under a
// temporary name and renamed into place. Any thread; no state.

#include <filesystem>
#include <optional>

namespace mivela {

class SharedDatabaseSeeder {
 public:
  enum class Probe {
    usable,     // answers "SELECT id FROM chinese_table LIMIT 1" with a row
    missing,    // no file
    unusable,   // not a database, or no row in chinese_table
    unreadable  // busy, locked or an I/O error: not to be replaced
  };
  enum class Outcome { usable, replaced, leftAlone, failed };

  // `container` is the App Group container (none: unavailable).
  SharedDatabaseSeeder(std::optional<std::filesystem::path> container, std::filesystem::path embeddedDatabase);

  std::optional<std::filesystem::path> databaseFile() const;
  Probe probe() const;
  // Replaces the shared database as described above. usable and leftAlone
  // count as success for the callers, which ignore the result anyway.
  Outcome seed() const;

 private:
  std::optional<std::filesystem::path> container_;
  std::filesystem::path embedded_;
};

}  // namespace mivela
