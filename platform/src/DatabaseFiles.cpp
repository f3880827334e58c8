/*
 * Checks a SQLite database file for damage visible from outside and moves a database out of the
 * way together with its companion files. headerFault() judges by size, first bytes and write-ahead
 * log without opening the database through SQLite. moveAside() renames the set under a free name,
 * and undoes its renames when one of them fails.
 */
#include "mivela/platform/DatabaseFiles.h"

#include <array>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace mivela::database_files {

// Does not follow links, so a dangling link counts as existing and its name as taken.
bool existsAtAll(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

fs::path withSuffix(const fs::path& path, std::string_view suffix) { return fs::path(path.string() + std::string(suffix)); }

// Empty when the file cannot be opened or is too short. headerFault() compares with false, so an
// unreadable file is not called faulty.
std::optional<bool> beginsWithHeaderString(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::array<char, kHeaderString.size()> start{};
  if (!file.read(start.data(), static_cast<std::streamsize>(start.size()))) return std::nullopt;
  return std::string_view(start.data(), start.size()) == kHeaderString;
}

// A log no longer than its header holds no pages, and a missing one counts as holding none.
bool logHoldsPages(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(withSuffix(path, "-wal"), error);
  return !error && size > kLogHeaderSize;
}

std::optional<std::string> headerFault(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // Missing or not to be read: SQLite tells why when it opens it.
  if (error) return std::nullopt;
  if (size == 0) {
    if (logHoldsPages(path)) return "is empty beside a log that holds pages";
    return std::nullopt;
  }
  if (size < kHeaderString.size()) return "is shorter than SQLite's header string";
  if (beginsWithHeaderString(path) == false) return "does not begin with SQLite's header string";
  return std::nullopt;
}

// With the marker ".old", "x.db" becomes "x.db.old", then "x.db.old-1" and so on. A name is free
// only if its -wal and -shm companions are free too.
MoveAside moveAside(const fs::path& target, std::string_view marker) {
  fs::path aside;
  for (int attempt = 0;; ++attempt) {
    aside = target.string() + std::string(marker) + (attempt > 0 ? "-" + std::to_string(attempt) : "");
    if (!existsAtAll(aside) && !existsAtAll(withSuffix(aside, "-wal")) && !existsAtAll(withSuffix(aside, "-shm"))) {
      break;
    }
  }
  // The files only make sense together: when one cannot move, the ones
  // already moved go back, so the set stays whole under one name.
  std::vector<std::pair<fs::path, fs::path>> moved;
  for (const char* suffix : kSuffixes) {
    const fs::path from = withSuffix(target, suffix);
    if (!existsAtAll(from)) continue;
    std::error_code error;
    fs::rename(from, withSuffix(aside, suffix), error);
    if (error) {
      std::error_code ignored;
      for (const auto& [original, now] : moved) fs::rename(now, original, ignored);
      return MoveAside{.aside = std::nullopt, .error = "cannot move " + from.string() + " aside: " + error.message()};
    }
    moved.emplace_back(from, withSuffix(aside, suffix));
  }
  // Nothing to move is no error: both fields of the result stay empty.
  if (moved.empty()) return {};
  return MoveAside{.aside = aside, .error = {}};
}

}  // namespace mivela::database_files
