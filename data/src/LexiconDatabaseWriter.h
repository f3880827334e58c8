#pragma once
// Writes the generated lexicon into a fresh SQLite file with bound-parameter
// inserts, one transaction per table. Single-threaded; owns its connection.
// Errors throw std::runtime_error naming the statement and SQLite's message.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace mivela::data {

// One prepared statement of the writer; values bind by position from 1.
class InsertStatement {
 public:
  void bind(int index, std::int64_t value);
  void bind(int index, std::string_view text);
  void bind(int index, const std::optional<std::string>& textOrNull);
  void bindBlob(int index, std::string_view bytes);

 private:
  friend class LexiconDatabaseWriter;
  InsertStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  sqlite3* db_;
  sqlite3_stmt* statement_;
};

class LexiconDatabaseWriter {
 public:
  // Creates the file, replacing any file at `path`, and sets the pragmas of
  // a bulk load (no journal; the caller moves the finished file into place).
  explicit LexiconDatabaseWriter(const std::string& path);
  ~LexiconDatabaseWriter();
  LexiconDatabaseWriter(const LexiconDatabaseWriter&) = delete;
  LexiconDatabaseWriter& operator=(const LexiconDatabaseWriter&) = delete;

  void execute(std::string_view sql);

  // Runs `sql` once per row inside one transaction; `bindRow` binds row i.
  // Returns the number of rows inserted (rows ignored by OR IGNORE are not
  // counted).
  std::size_t insertAll(std::string_view sql, std::size_t rows,
                        const std::function<void(InsertStatement&, std::size_t)>& bindRow);

  // The first row of "PRAGMA integrity_check": "ok" for a sound file.
  std::string integrityCheck();
  std::int64_t queryInt(std::string_view sql);
  // (table name, row count) of every table, by name.
  std::vector<std::pair<std::string, std::int64_t>> tableRowCounts();

  // Finishes the file: VACUUM (compacts the pages the bulk load left) and close.
  void finish();

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace mivela::data
