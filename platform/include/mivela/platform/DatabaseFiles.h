#pragma once
// The files a SQLite database is made of, the database itself and its
// write-ahead log and shared memory ("-wal", "-shm"), handled as one: the
// recovery of a damaged lexicon, the replacement of an unusable shared copy
// and of one that cannot be written all move a database aside this way.
// Plain file-system calls; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mivela::database_files {

inline constexpr const char* kSuffixes[] = {"", "-wal", "-shm"};
// The 16 bytes every SQLite database file begins with.
inline constexpr std::string_view kHeaderString{"SQLite format 3\0", 16};
// A write-ahead log's own header: a log no longer than it holds no pages.
inline constexpr std::uintmax_t kLogHeaderSize = 32;

// Whether anything stands at `path`: a file, a folder or a link, even one
// that leads nowhere.
bool existsAtAll(const std::filesystem::path& path);
// `path` with `suffix` appended to its name.
std::filesystem::path withSuffix(const std::filesystem::path& path, std::string_view suffix);

// Whether the file at `path` begins with SQLite's header string; nothing
// when it cannot be read or is shorter than the string.
std::optional<bool> beginsWithHeaderString(const std::filesystem::path& path);
// Whether the "-wal" of the database at `path` holds pages.
bool logHoldsPages(const std::filesystem::path& path);

// Why no SQLite connection may open the database at `path`, in words ("does
// not begin with SQLite's header string"); nothing when one may. Opening
// does harm to a file that fails this check, so it is made before any
// connection opens the file: one of 0 bytes loses its "-wal" as SQLite opens
// it, and the log of one whose header string is damaged is merged into it by
// the first connection that closes, where SQLite can no longer read it. A
// missing file, one that cannot be read, one of 0 bytes beside no log that
// holds pages, and one that begins with the header string pass.
std::optional<std::string> headerFault(const std::filesystem::path& path);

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
