/*
 * Keeps lists of translations by candidate text in one map, which is read and changed only under
 * cacheLock_. mergeTranslations adds to what is stored, while store replaces it. The readers
 * return copies, so a list already handed out does not change when the cache does.
 */
#include "mivela/engine/TranslationCache.h"

#include <algorithm>
#include <unordered_set>

namespace mivela {

void TranslationCache::mergeTranslations(const std::vector<Candidate>& candidates,
                                         const std::optional<TranslationLists>& translations) {
  if (!translations) return;
  // Lists belong to candidates by position. The shorter side sets the limit, so surplus candidates
  // or lists are ignored.
  const std::size_t count = std::min(candidates.size(), translations->size());
  std::lock_guard guard(cacheLock_);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& fresh = (*translations)[i];
    // Skipping here keeps the stored translations and avoids the empty entry that operator[] below
    // would create.
    if (fresh.empty()) continue;
    std::vector<std::string> merged;
    std::unordered_set<std::string> seen;
    // Fresh texts go first, then the stored ones not yet seen, each once: fresh {b, c} over stored
    // {a, b} becomes {b, c, a}.
    for (const auto& text : fresh) {
      if (seen.insert(text).second) merged.push_back(text);
    }
    auto& stored = systemTranslationCache_[candidates[i].text];
    for (const auto& text : stored) {
      if (seen.insert(text).second) merged.push_back(text);
    }
    stored = std::move(merged);
  }
}

std::optional<std::vector<std::string>> TranslationCache::translations(std::string_view text) const {
  std::lock_guard guard(cacheLock_);
  const auto found = systemTranslationCache_.find(std::string(text));
  if (found == systemTranslationCache_.end()) return std::nullopt;
  return found->second;
}

TranslationLists TranslationCache::translationsFor(const std::vector<Candidate>& candidates) const {
  TranslationLists lists;
  lists.reserve(candidates.size());
  std::lock_guard guard(cacheLock_);
  for (const auto& candidate : candidates) {
    const auto found = systemTranslationCache_.find(candidate.text);
    // An unknown text still gets an empty list, so that the result lines up with the candidates by
    // index.
    lists.push_back(found == systemTranslationCache_.end() ? std::vector<std::string>{} : found->second);
  }
  return lists;
}

bool TranslationCache::hasTranslations(std::string_view text) const {
  std::lock_guard guard(cacheLock_);
  const auto found = systemTranslationCache_.find(std::string(text));
  // Being in the map is not enough, because store accepts an empty list too.
  return found != systemTranslationCache_.end() && !found->second.empty();
}

void TranslationCache::store(std::string text, std::vector<std::string> translations) {
  std::lock_guard guard(cacheLock_);
  systemTranslationCache_[std::move(text)] = std::move(translations);
}

void TranslationCache::clear() {
  std::lock_guard guard(cacheLock_);
  systemTranslationCache_.clear();
}

std::size_t TranslationCache::size() const {
  std::lock_guard guard(cacheLock_);
  return systemTranslationCache_.size();
}

}  // namespace mivela
