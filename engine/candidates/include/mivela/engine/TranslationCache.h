#pragma once
// The translations of the candidates on show, by candidate text: what the
// bilingual preview prints beside each candidate and what the English layer
// commits. Shared by the translation service (which fills it from its own
// threads), the presentation service (query queue) and the composition model
// (main thread), so every access holds the cache's own lock. Owned by the
// translation service.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivela/core/Candidate.h"

namespace mivela {

// One translation list per candidate, in candidate order (entry i holds the
// texts shown beside candidate i, possibly none).
using TranslationLists = std::vector<std::vector<std::string>>;

class TranslationCache {
 public:
  using Map = std::unordered_map<std::string, std::vector<std::string>>;

  TranslationCache() = default;
  TranslationCache(const TranslationCache&) = delete;
  TranslationCache& operator=(const TranslationCache&) = delete;

  // For each index below both lengths whose list is not empty: the entry of
  // that candidate's text becomes the list without repeats (first occurrence
  // kept, order kept), followed by the previously stored translations that
  // are not in it. Absent lists change nothing.
  void mergeTranslations(const std::vector<Candidate>& candidates, const std::optional<TranslationLists>& translations);

  // The stored list of a text; nothing when none is stored.
  std::optional<std::vector<std::string>> translations(std::string_view text) const;
  // One list per candidate, empty where nothing is stored; read under one
  // acquisition of the lock.
  TranslationLists translationsFor(const std::vector<Candidate>& candidates) const;
  // True when a list with at least one entry is stored for the text.
  bool hasTranslations(std::string_view text) const;

  void store(std::string text, std::vector<std::string> translations);
  void clear();
  std::size_t size() const;

  // Runs `body` with the map while holding the lock, for compound updates of
  // the translation service. `body` must not call back into the cache.
  template <typename F>
  auto withLockedCache(F&& body) {
    std::lock_guard guard(cacheLock_);
    return body(systemTranslationCache_);
  }

 private:
  // Guarded by cacheLock_.
  mutable std::mutex cacheLock_;
  Map systemTranslationCache_;
};

}  // namespace mivela
