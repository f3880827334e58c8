#pragma once
// The shared cache of cloud synthesis audio: one file per request in the
// folder "TTSCache" of the App Group container, named by a 64-digit key over
// the text and the voice settings, written atomically, and pruned to 375
// files once it holds more than 500. Both programs share the folder. Every
// failure only costs a miss. Main thread (one instance per folder).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/TTSCustomConfig.h"

namespace mivela {

// SHA-256 (lower-case hexadecimal) of the text, the provider's stored name,
// language, voice (empty when none), speaking rate, pitch and audio format,
// joined by U+0001; numbers as the shortest text that reads back the same,
// with at least one decimal ("1.0", "0.75", "15.0").
std::string ttsCacheKey(std::string_view text, const TTSCustomConfig& config);

// A double as the cache key writes it.
std::string ttsCacheNumber(double value);

class TTSAudioCache {
 public:
  static constexpr std::size_t kMaximumEntries = 500;
  static constexpr std::size_t kPrunedEntries = 125;

  // No folder: every lookup misses and nothing is stored. The folder is
  // created (with its parents) here; a failure is ignored.
  explicit TTSAudioCache(std::optional<std::filesystem::path> directory);
  // "<container>/TTSCache"; none without a container.
  static std::optional<std::filesystem::path> folderIn(const std::optional<std::filesystem::path>& container);

  std::optional<std::string> load(std::string_view key) const;
  // Stores non-empty audio (empty audio is never a hit worth keeping), then
  // prunes.
  void store(std::string_view audio, std::string_view key);
  // Forgets an entry, as for audio that failed to decode.
  void remove(std::string_view key);
  void prune();

  const std::optional<std::filesystem::path>& directory() const { return directory_; }

 private:
  std::optional<std::filesystem::path> entryPath(std::string_view key) const;

  std::optional<std::filesystem::path> directory_;
};

}  // namespace mivela
