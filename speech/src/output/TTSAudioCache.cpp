/*
 * Keeps synthesized audio as files in one folder, each named by a SHA-256 over the text and the
 * voice settings. load, store and remove go through entryPath, so with no folder or a malformed
 * key they find or change no entry. File errors are not reported to the caller and show only as a
 * later miss. Each attempt to store audio under a valid key ends by pruning the folder.
 */
#include "mivela/speech/TTSAudioCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "mivela/core/Sha256.h"
#include "mivela/core/TTSProvider.h"
#include "mivela/core/UUID.h"

namespace fs = std::filesystem;

namespace mivela {
namespace {

// Only 64 lowercase hex digits pass, which keeps separators and dots out of the file name.
bool isKey(std::string_view key) {
  return key.size() == 64 &&
         std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Gives the shortest text that reads back as the same value, with ".0" added to whole numbers: 1
// becomes "1.0", 1.25 stays, and 1e+30 stays because it has an 'e'.
std::string ttsCacheNumber(double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string ttsCacheKey(std::string_view text, const TTSCustomConfig& config) {
  // Marks where each field ends, so that "ab" then "c" differs from "a" then "bc". Changing the
  // order or format of the fields puts existing entries out of reach.
  const std::string separator(1, '\x01');
  std::string joined(text);
  for (const std::string& part :
       {std::string(rawValue(config.provider)), config.languageCode, config.voiceName.value_or(""),
        ttsCacheNumber(config.speakingRate), ttsCacheNumber(config.pitch), config.audioFormat}) {
    joined += separator + part;
  }
  return sha256HexText(sha256Digest(joined));
}

TTSAudioCache::TTSAudioCache(std::optional<fs::path> directory) : directory_(std::move(directory)) {
  if (directory_) {
    std::error_code ignored;
    fs::create_directories(*directory_, ignored);
  }
}

std::optional<fs::path> TTSAudioCache::folderIn(const std::optional<fs::path>& container) {
  if (!container) return std::nullopt;
  return *container / "TTSCache";
}

std::optional<fs::path> TTSAudioCache::entryPath(std::string_view key) const {
  if (!directory_ || !isKey(key)) return std::nullopt;
  return *directory_ / std::string(key);
}

std::optional<std::string> TTSAudioCache::load(std::string_view key) const {
  const auto path = entryPath(key);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

void TTSAudioCache::store(std::string_view audio, std::string_view key) {
  const auto path = entryPath(key);
  if (!path || audio.empty()) return;
  // Written beside the entry under a hidden name, then renamed over it, so a
  // reader in either program sees the old entry or the whole new one.
  const fs::path temporary = *directory_ / ("." + std::string(key) + "." + UUID::random().uuidString());
  // O_EXCL makes this fail rather than reuse an existing file; mode 0600 leaves the audio to its
  // owner.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::size_t written = 0;
    while (written < audio.size()) {
      const ssize_t n = ::write(fd, audio.data() + written, audio.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    // close comes first in the condition, so the descriptor is released after a short write too.
    const bool ok = ::close(fd) == 0 && written == audio.size();
    if (!ok || ::rename(temporary.c_str(), path->c_str()) != 0) ::unlink(temporary.c_str());
  }
  prune();
}

void TTSAudioCache::remove(std::string_view key) {
  if (const auto path = entryPath(key)) {
    std::error_code ignored;
    fs::remove(*path, ignored);
  }
}

// Past kMaximumEntries, the kPrunedEntries oldest go in one batch. load does not touch the date,
// so age counts from writing, not from last use.
void TTSAudioCache::prune() {
  if (!directory_) return;
  struct Entry {
    fs::path path;
    fs::file_time_type modified;
  };
  std::vector<Entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(*directory_, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Hidden names are temporaries that another writer may still be filling.
    if (name.starts_with(".")) continue;
    std::error_code dateError;
    auto modified = it->last_write_time(dateError);
    // An entry without a date counts as the oldest.
    entries.push_back({it->path(), dateError ? fs::file_time_type::min() : modified});
  }
  // A listing cut short by an error prunes nothing, as the oldest entries may not have been seen.
  if (error || entries.size() <= kMaximumEntries) return;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
  for (std::size_t i = 0; i < std::min(entries.size(), kPrunedEntries); ++i) {
    std::error_code ignored;
    fs::remove(entries[i].path, ignored);
  }
}

}  // namespace mivela
