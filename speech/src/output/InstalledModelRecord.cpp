/*
 * Builds, stores and checks a list of a model folder's files with their sizes and SHA-256 digests.
 * The list is made by walking and hashing the folder, is kept as JSON in that same folder, and is
 * later compared with what is on disk. Hashing is the slow part, so a check compares metadata
 * first, and a process-wide table behind one mutex remembers which files already matched. A file
 * is hashed again once its metadata differs from the remembered entry.
 */
#include "InstalledModelRecord.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>

#include "mivela/core/Sha256.h"

namespace fs = std::filesystem;

namespace mivela {
namespace {

// A file as the system last saw it: a write, a rename over it or a change of
// its time stamps changes one of these.
using FileIdentity = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::uint64_t, std::uint64_t>;

std::optional<FileIdentity> identity(const fs::path& file) {
  struct stat info {};
  // stat follows links, so a link to a regular file counts as that file. A directory or a failed
  // stat gives nothing, which verify reports as missing.
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::int64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec,
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                      static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_dev)};
}

// Files whose digest was found to match their record, as they were then.
std::mutex& verifiedMutex() {
  static std::mutex mutex;
  return mutex;
}
// Keyed by full path. The map has no lock of its own: hold verifiedMutex() for every access.
std::map<std::string, FileIdentity>& verified() {
  static std::map<std::string, FileIdentity> files;
  return files;
}

}  // namespace

std::optional<InstalledModelRecord> InstalledModelRecord::make(const fs::path& folder, std::string archiveSHA256,
                                                               std::int64_t archiveSize) {
  InstalledModelRecord record{std::move(archiveSHA256), archiveSize, {}};
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // Symbolic links are left out, so a linked file is neither recorded nor checked later.
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    const std::string relative = fs::relative(it->path(), folder).generic_string();
    if (relative == kFileName) continue;
    const auto digest = sha256DigestOfFile(it->path());
    const auto size = fs::file_size(it->path(), error);
    if (!digest || error) return std::nullopt;
    record.files.push_back({relative, static_cast<std::int64_t>(size), sha256HexText(*digest)});
  }
  if (error) return std::nullopt;
  // Directory iteration has no fixed order; sorting gives the same files the same record.
  std::sort(record.files.begin(), record.files.end(), [](const File& a, const File& b) { return a.path < b.path; });
  return record;
}

std::optional<InstalledModelRecord> InstalledModelRecord::read(const fs::path& folder) {
  std::ifstream in(folder / kFileName);
  if (!in) return std::nullopt;
  // With exceptions turned off, malformed JSON comes back as a discarded value instead of
  // throwing.
  const auto json = nlohmann::json::parse(in, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  InstalledModelRecord record;
  record.archiveSHA256 = json.value("archiveSHA256", "");
  record.archiveSize = json.value("archiveSize", std::int64_t{0});
  const auto files = json.find("files");
  if (files == json.end() || !files->is_array()) return std::nullopt;
  for (const auto& file : *files) {
    if (!file.is_object()) return std::nullopt;
    // A missing size becomes -1, which no real file has, so verify reports such a file as changed.
    record.files.push_back({file.value("path", ""), file.value("size", std::int64_t{-1}), file.value("sha256", "")});
  }
  return record;
}

bool InstalledModelRecord::write(const fs::path& folder) const {
  nlohmann::json files = nlohmann::json::array();
  for (const File& file : this->files) files.push_back({{"path", file.path}, {"size", file.size}, {"sha256", file.sha256}});
  const nlohmann::json json = {{"archiveSHA256", archiveSHA256}, {"archiveSize", archiveSize}, {"files", files}};
  std::ofstream out(folder / kFileName, std::ios::trunc);
  out << json.dump(2) << '\n';
  // A failed open or write leaves the stream failed, so this one test after the flush covers those
  // too.
  return static_cast<bool>(out.flush());
}

std::optional<std::string> InstalledModelRecord::verify(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(folder / kFileName, error)) return std::nullopt;
  const auto record = read(folder);
  if (!record) return "unreadable record: " + std::string(kFileName);
  for (const File& file : record->files) {
    const fs::path path = folder / file.path;
    if (file.path.empty() || !fs::path(file.path).is_relative() || file.path.find("..") != std::string::npos) {
      return "unreadable record: " + std::string(kFileName);
    }
    // Taken before hashing: if the file is written meanwhile, the remembered identity no longer
    // fits and the next check hashes it again.
    const auto seen = identity(path);
    if (!seen) return "missing: " + file.path;
    if (std::get<0>(*seen) != file.size) return "changed: " + file.path;
    const std::string key = path.string();
    {
      std::lock_guard lock(verifiedMutex());
      // The lock ends with this block, so a long hash does not hold up other threads; two of them
      // may hash the same file and store the same result.
      if (auto it = verified().find(key); it != verified().end() && it->second == *seen) continue;
    }
    const auto digest = sha256DigestOfFile(path);
    if (!digest || sha256HexText(*digest) != file.sha256) return "changed: " + file.path;
    std::lock_guard lock(verifiedMutex());
    verified()[key] = *seen;
  }
  return std::nullopt;
}

}  // namespace mivela
