#pragma once
// Recovery of a damaged lexicon database: the check that tells a usable
// "keyboard.db" from a damaged one (it does not open as a database, lacks
// the lexicon's tables, or fails SQLite's quick check), the move of a
// damaged file and its "-wal"/"-shm" companions aside (kept for the user),
// and the carry-over of the user's learnt rows that can still be read from
// the damaged file into a fresh copy. Plain functions on paths; each opens
// connections of its own. Any thread, one call per file at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mivela {

struct CarriedOverRows {
  // Learnt or changed words (chinese_table rows the user's typing touched).
  std::int64_t words = 0;
  // The user's unigram and bigram counts and daily progress rows.
  std::int64_t counts = 0;
  // Tables the damaged file had but that could be read only in part.
  std::int64_t partlyReadTables = 0;

  std::int64_t total() const { return words + counts; }
};

// What a look at a lexicon database found.
struct DatabaseCheck {
  enum class Condition {
    // Opens, holds the lexicon's core tables and passes the quick check.
    usable,
    // Not a database, damaged, or without the core tables: to be replaced.
    damaged,
    // Cannot be used now for a reason that is not the file's (a full or
    // read-only disk, a file that cannot be opened, locked or busy): to be
    // left in place and tried again later.
    unavailable,
  };
  Condition condition = Condition::usable;
  // Why it is not usable, in words; empty when it is.
  std::string reason;
};

namespace DatabaseRecovery {

// How far examine() looks.
enum class CheckDepth {
  // Opens as a database holding the lexicon's core tables: milliseconds.
  structure,
  // Also passes SQLite's quick check of every page: about a third of a
  // second for the shipped lexicon.
  integrity,
};

// Looks at the file at `path` without changing it. A file that fails
// database_files::headerFault is damaged and is not opened at all. Only
// SQLite's "corrupt" and "not a database" answers, a failed quick check and
// missing core tables count as damage besides; input/output errors, a full disk, a file that
// cannot be opened or written, a lock or a busy file make it unavailable.
DatabaseCheck examine(const std::string& path, CheckDepth depth = CheckDepth::integrity);

// Nothing when examine() finds the file usable; otherwise why not, in words.
std::optional<std::string> diagnose(const std::string& path);

// Moves `path` and its companions to "<path>.damaged-<stamp>" (a free name,
// numbered when taken); the new path of the main file, or nothing when it
// could not be moved (what moved goes back).
std::optional<std::string> moveAside(const std::string& path, const std::string& stamp);

// Copies the readable learnt rows of the damaged file at `damagedPath` into
// the database at `targetPath`: chinese_table rows the user changed
// (updated_at above 0, merged by word and reading, the higher frequency
// kept), user_unigram, user_bigram and daily_progress. The damaged file is
// read with its "-wal"; where its header string is damaged, a copy of both
// with the string restored is read instead (made beside it and removed
// after). An empty file is not opened: nothing is read from it. Reading goes
// on past rows that cannot be read where SQLite lets it.
CarriedOverRows carryOverLearntRows(const std::string& damagedPath, const std::string& targetPath);

// "YYYYMMDD-HHMMSS" of the current UTC time.
std::string timestamp();

// The copies of `path` moved aside beside it ("<path>.damaged-<stamp>" and
// "<path>.unwritable-<stamp>", numbered or not), newest first by their stamp.
std::vector<std::string> asideCopies(const std::string& path);

// Whether the database at `path` holds rows of the user's own (learnt or
// changed words, usage counts); nothing when it cannot be read.
std::optional<bool> holdsUserRows(const std::string& path);

// Whether every row of the user's own in `copyPath` is also in the
// database at `targetPath`; nothing when either cannot be read.
std::optional<bool> userRowsPresentIn(const std::string& copyPath, const std::string& targetPath);

// Deletes the aside copies of `path` (with their companions) that are no
// longer needed: a copy of 0 bytes, and one whose user rows are all in the
// database at `path`, except the newest copy holding user rows, which
// stays. A copy that cannot be read is kept, and so is one of 0 bytes whose
// "-wal" holds pages. The names of those deleted.
std::vector<std::string> pruneAsideCopies(const std::string& path);

}  // namespace DatabaseRecovery
}  // namespace mivela
