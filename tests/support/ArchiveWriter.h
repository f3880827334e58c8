#pragma once
// Writes tar and zip archives for tests with libarchive, entry by entry, so
// that a test can put in what no well-behaved packer would ("../x",
// absolute names, links out, FIFOs), or pack a folder from disk.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mivela::test {

struct ArchiveMember {
  std::string name = {};
  std::string contents = {};
  mode_t type = AE_IFREG;
  std::string link = {};  // a symbolic link's target
  int perm = 0644;
};

enum class ArchiveKind { tar, zip };

inline void writeArchive(const std::filesystem::path& file, ArchiveKind kind, const std::vector<ArchiveMember>& members) {
  archive* writer = archive_write_new();
  if (kind == ArchiveKind::tar) {
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
  } else {
    archive_write_set_format_zip(writer);
  }
  if (archive_write_open_filename(writer, file.c_str()) != ARCHIVE_OK) {
    archive_write_free(writer);
    throw std::runtime_error("cannot write the archive");
  }
  for (const ArchiveMember& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_filetype(entry, member.type);
    archive_entry_set_perm(entry, static_cast<mode_t>(member.perm));
    if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, member.link.c_str());
    const bool regular = member.type == AE_IFREG;
    archive_entry_set_size(entry, regular ? static_cast<la_int64_t>(member.contents.size()) : 0);
    archive_write_header(writer, entry);
    if (regular) archive_write_data(writer, member.contents.data(), member.contents.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

// Every entry under `folder`, named `prefix` followed by its path inside,
// in path order, with its mode.
inline std::vector<ArchiveMember> membersOf(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<ArchiveMember> members;
  members.push_back({.name = prefix, .type = AE_IFDIR, .perm = 0755});
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    struct stat info {};
    lstat(path.c_str(), &info);
    ArchiveMember member{.name = prefix + "/" + path.lexically_relative(folder).string(),
                         .perm = static_cast<int>(info.st_mode & 07777)};
    if (S_ISLNK(info.st_mode)) {
      member.type = AE_IFLNK;
      member.link = std::filesystem::read_symlink(path).string();
    } else if (S_ISDIR(info.st_mode)) {
      member.type = AE_IFDIR;
    } else {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      member.contents = bytes.str();
    }
    members.push_back(std::move(member));
  }
  return members;
}

}  // namespace mivela::test
