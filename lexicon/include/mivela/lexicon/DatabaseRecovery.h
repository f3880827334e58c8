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

namespace DatabaseRecovery {

// Nothing when the file at `path` opens as a database, holds the lexicon's
// core tables and passes SQLite's quick check; otherwise why not, in words.
std::optional<std::string> diagnose(const std::string& path);

// Moves `path` and its companions to "<path>.damaged-<stamp>" (a free name,
// numbered when taken); the new path of the main file, or nothing when it
// could not be moved (what moved goes back).
std::optional<std::string> moveAside(const std::string& path, const std::string& stamp);

// Copies the readable learnt rows of the damaged file at `damagedPath` into
// the database at `targetPath`: chinese_table rows the user changed
// (updated_at above 0, merged by word and reading, the higher frequency
// kept), user_unigram, user_bigram and daily_progress. Reading goes on past
// rows that cannot be read where SQLite lets it.
CarriedOverRows carryOverLearntRows(const std::string& damagedPath, const std::string& targetPath);

// "YYYYMMDD-HHMMSS" of the current UTC time.
std::string timestamp();

}  // namespace DatabaseRecovery
}  // namespace mivela
