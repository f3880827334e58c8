/*
 * Reads two JSON resources into immutable maps and places their entries into a candidate list. A
 * load claims its slot under the lock, reads and parses the file with the lock released, then
 * takes the lock again to publish the map or give the claim back. Readers copy a shared pointer
 * under the same lock and use the map without it. insertMappedSymbols touches none of this state
 * and works on whatever snapshot it is handed.
 */
#include "EmojiSymbolMaps.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"

namespace mivela {

namespace {

const Logger& logger() {
  static const Logger log("EmojiSymbolMaps");
  return log;
}

std::optional<std::filesystem::path> mainBundleResource(std::string_view name) {
  return Bundle::main().pathForResource(name, "json");
}

}  // namespace

EmojiSymbolMaps::EmojiSymbolMaps(EmojiSymbolMapsOptions options)
    : locateResource_(options.locateResource ? std::move(options.locateResource) : mainBundleResource),
      emoji_{std::make_shared<const SymbolMap>(), false},
      symbols_{std::make_shared<const SymbolMap>(), false} {}

void EmojiSymbolMaps::loadEmojiMap() { load(emoji_, kEmojiResource); }

void EmojiSymbolMaps::loadSymbolsMap() { load(symbols_, kSymbolsResource); }

void EmojiSymbolMaps::load(Slot& slot, std::string_view resource) {
  {
    // Claim the load first, so exactly one caller reads the file; the others
    // go on with the map as it is (empty) rather than wait.
    std::lock_guard lock(mapLock_);
    if (slot.isLoaded) return;
    // Set before the map exists, so the loaded flag reads true while the file is still being read.
    slot.isLoaded = true;
  }
  auto map = read(resource);
  std::lock_guard lock(mapLock_);
  if (map) {
    // Swaps the pointer rather than filling the old map, so a snapshot handed out earlier stays as
    // it was.
    slot.map = std::make_shared<const SymbolMap>(std::move(*map));
  } else {
    // Gives the claim back, which is what lets a later call try again.
    slot.isLoaded = false;
  }
}

std::optional<SymbolMap> EmojiSymbolMaps::read(std::string_view resource) const {
  const auto path = locateResource_(resource);
  if (!path) {
    logger().error(std::string(resource) + ".json is missing from the bundle");
    return std::nullopt;
  }
  std::ifstream file(*path, std::ios::binary);
  std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that did not open yields empty contents, hence the check of is_open besides bad. An
  // empty file passes here and is turned down by parse.
  if (!file.is_open() || file.bad()) {
    logger().error("cannot read " + path->string());
    return std::nullopt;
  }
  auto map = parse(contents);
  if (!map) logger().error(path->string() + " is not an object of string arrays");
  return map;
}

std::shared_ptr<const SymbolMap> EmojiSymbolMaps::emojiMap() const {
  std::lock_guard lock(mapLock_);
  return emoji_.map;
}

std::shared_ptr<const SymbolMap> EmojiSymbolMaps::symbolsMap() const {
  std::lock_guard lock(mapLock_);
  return symbols_.map;
}

bool EmojiSymbolMaps::isEmojiLoaded() const {
  std::lock_guard lock(mapLock_);
  return emoji_.isLoaded;
}

bool EmojiSymbolMaps::isSymbolsLoaded() const {
  std::lock_guard lock(mapLock_);
  return symbols_.isLoaded;
}

std::optional<SymbolMap> EmojiSymbolMaps::parse(std::string_view json) {
  const auto document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed text gives a discarded value, which is no object and so ends
  // here too.
  if (!document.is_object()) return std::nullopt;
  SymbolMap map;
  map.reserve(document.size());
  for (const auto& [key, value] : document.items()) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& element : value) {
      if (!element.is_string()) return std::nullopt;
      texts.push_back(element.get<std::string>());
    }
    map.emplace(key, std::move(texts));
  }
  return map;
}

Candidate EmojiSymbolMaps::mappedCandidate(std::string text, std::string_view tag) {
  return Candidate{.id = std::nullopt,
                   .text = std::move(text),
                   .pinyin = std::string(tag),
                   .frequency = 0,
                   .updatedAt = 0,
                   .matchedLength = 0,
                   .isEnglish = false};
}

void EmojiSymbolMaps::insertMappedSymbols(const SymbolMap& map, std::string_view tag, CandidateList& list) {
  if (map.empty()) return;
  // Positions are noted against the list as it stands and filled from the
  // back, so every noted position stays valid while the others go in.
  std::vector<std::pair<std::size_t, const std::string*>> noted;
  const auto window = std::min(list.size(), kMappedCandidateWindow);
  for (std::size_t i = 0; i < window; ++i) {
    const auto entry = map.find(list[i].text);
    // The empty check must come before front(), which needs at least one element.
    if (entry == map.end() || entry->second.empty()) continue;
    const auto& mapped = entry->second.front();
    // Checked against the list before the inserts, so two candidates that map to the same text are
    // both noted.
    if (list.containsText(mapped)) continue;
    noted.emplace_back(i + 1, &mapped);
  }
  // For A, B, C with A mapped to x and C to y, the notes are (1, x) and (3, y). Inserting y at 3
  // and then x at 1 gives A, x, B, C, y.
  for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
    list.insert(it->first, mappedCandidate(*it->second, tag), {});
  }
}

}  // namespace mivela
