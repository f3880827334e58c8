#pragma once
// The emoji and symbol maps of the candidate bar: a candidate text mapped to
// its emoji (or symbols), best first, read at most once per process run from
// the bundle resources "emoji_map.json" and "symbols_map.json". Safe from any
// thread: one lock guards both maps and their loaded flags and is never held
// while a file is read. Shared by the emoji stage of the query service and
// the next-word predictor, which the query service owns.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/engine/CandidateList.h"

namespace mivela {

// Candidate text (compared exactly, case included) -> emoji or symbols.
using SymbolMap = std::unordered_map<std::string, std::vector<std::string>>;

struct EmojiSymbolMapsOptions {
  // The file of a JSON resource named "emoji_map" or "symbols_map", or
  // nothing when the bundle lacks it. Null: the main bundle's resources.
  std::function<std::optional<std::filesystem::path>(std::string_view name)> locateResource = nullptr;
};

class EmojiSymbolMaps {
 public:
  static constexpr std::string_view kEmojiResource = "emoji_map";
  static constexpr std::string_view kSymbolsResource = "symbols_map";
  // The pinyin that marks a mapped candidate's kind.
  static constexpr std::string_view kEmojiTag = "emoji";
  static constexpr std::string_view kSymbolsTag = "symbols";
  // Only this many leading candidates of a query result get an emoji or symbol.
  static constexpr std::size_t kMappedCandidateWindow = 10;

  explicit EmojiSymbolMaps(EmojiSymbolMapsOptions options = {});
  EmojiSymbolMaps(const EmojiSymbolMaps&) = delete;
  EmojiSymbolMaps& operator=(const EmojiSymbolMaps&) = delete;

  // Load the map unless it is loaded or being loaded. A missing, unreadable
  // or malformed resource leaves the map empty and lets a later call retry;
  // a caller arriving during another's load returns at once.
  void loadEmojiMap();
  void loadSymbolsMap();

  // The map as it stands now: empty until a load succeeded, never changed
  // after. Readers keep the returned snapshot and need no lock.
  std::shared_ptr<const SymbolMap> emojiMap() const;
  std::shared_ptr<const SymbolMap> symbolsMap() const;
  bool isEmojiLoaded() const;
  bool isSymbolsLoaded() const;

  // A JSON object whose every member is an array of strings; nothing for a
  // document of any other shape.
  static std::optional<SymbolMap> parse(std::string_view json);
  // The candidate of one emoji or symbol: no id, the tag as pinyin, nothing
  // else set.
  static Candidate mappedCandidate(std::string text, std::string_view tag);
  // Puts the first mapped text of each of the first kMappedCandidateWindow
  // candidates directly after it, unless the list already held that text
  // before this call; each with an empty translation list.
  static void insertMappedSymbols(const SymbolMap& map, std::string_view tag, CandidateList& list);

 private:
  struct Slot {
    std::shared_ptr<const SymbolMap> map;
    bool isLoaded = false;
  };

  void load(Slot& slot, std::string_view resource);
  std::optional<SymbolMap> read(std::string_view resource) const;

  const std::function<std::optional<std::filesystem::path>(std::string_view)> locateResource_;

  // Guarded by mapLock_.
  mutable std::mutex mapLock_;
  Slot emoji_;
  Slot symbols_;
};

}  // namespace mivela
