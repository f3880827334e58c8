#pragma once
// The files a SQLite database is made of, the database itself and its
// write-ahead log and shared memory ("-wal", "-shm"), handled as one: the
// recovery of a damaged lexicon, the replacement of an unusable shared copy
// and of one that cannot be written all move a database aside this way.
// Plain file-system calls; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mivela::database_files {

inline constexpr const char* kSuffixes[] = {"", "-wal", "-shm"};

// Whether anything stands at `path`: a file, a folder or a link, even one
// that leads nowhere.
bool existsAtAll(const std::filesystem::path& path);
// `path` with `suffix` appended to its name.
std::filesystem::path withSuffix(const std::filesystem::path& path, std::string_view suffix);

struct MoveAside {
  // The database's new name; nothing when nothing stood at the old one or a
  // move failed.
  std::optional<std::filesystem::path> aside;
  // Why a move failed; empty when none did.
  std::string error;
};

// Moves `target` and its companions to `target` + `marker` (with "-1", "-2",
// ... appended while that name or a companion of it is taken), all or none:
// when one file cannot move, those already moved go back.
MoveAside moveAside(const std::filesystem::path& target, std::string_view marker);

}  // namespace mivela::database_files
