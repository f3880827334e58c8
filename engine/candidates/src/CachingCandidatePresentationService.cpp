/*
 * Builds the candidate list to show from fresh query results and the candidates cached earlier in
 * the session, without repeated texts and up to a cap. The two merge methods fill a general and an
 * English cache and pass translations on to the shared translation service; present reads both
 * caches behind the new candidates. The last non-empty list is kept and returned again when a
 * merge yields nothing, until the session caches are cleared.
 */
#include "CachingCandidatePresentationService.h"

#include <string>
#include <unordered_set>

#include "mivela/platform/UnicodeText.h"
#include "mivela/engine/TranslationIntegrationService.h"

namespace mivela {
namespace {

// Appends lists while dropping texts already taken, up to the cap.
class MergedList {
 public:
  void add(const std::vector<Candidate>& list) {
    for (const auto& candidate : list) {
      if (full()) return;
      // The first candidate with a text wins, so the order of the add calls decides which
      // duplicate survives.
      if (seen_.insert(candidate.text).second) merged_.push_back(candidate);
    }
  }
  bool full() const { return merged_.size() >= CachingCandidatePresentationService::kMaxCandidates; }
  std::vector<Candidate> take() { return std::move(merged_); }

 private:
  std::vector<Candidate> merged_;
  std::unordered_set<std::string> seen_;
};

// English, and its pinyin spells its text once case and blanks are ignored.
bool isExactEnglishMatch(const Candidate& candidate) {
  if (!candidate.isEnglish) return false;
  const auto folded = [](const std::string& text) {
    return unicode_text::removingAll(unicode_text::lowercased(text), {" "});
  };
  // Text "New York" with pinyin "newyork" matches, since both fold to "newyork".
  return folded(candidate.pinyin) == folded(candidate.text);
}

std::pair<std::vector<Candidate>, std::vector<Candidate>> splitExactEnglish(const std::vector<Candidate>& list) {
  std::pair<std::vector<Candidate>, std::vector<Candidate>> parts;
  // Both parts keep the order of the input list.
  for (const auto& candidate : list) {
    (isExactEnglishMatch(candidate) ? parts.first : parts.second).push_back(candidate);
  }
  return parts;
}

// The given candidates, then the earlier entries of other texts.
void cacheInFront(std::vector<Candidate>& cache, const std::vector<Candidate>& candidates) {
  std::unordered_set<std::string> texts;
  for (const auto& candidate : candidates) texts.insert(candidate.text);
  // New candidates move to the front: a cache of A, B given B, C becomes B, C, A, with B taken
  // from the new list.
  std::vector<Candidate> updated = candidates;
  for (auto& old : cache) {
    if (!texts.contains(old.text)) updated.push_back(std::move(old));
  }
  cache = std::move(updated);
}

}  // namespace

CachingCandidatePresentationService::CachingCandidatePresentationService(
    std::shared_ptr<TranslationIntegrationService> translationService)
    : translationService_(std::move(translationService)) {}

std::vector<Candidate> CachingCandidatePresentationService::present(const std::vector<Candidate>& candidates,
                                                                    const std::optional<TranslationLists>& translations,
                                                                    InputMode mode) {
  MergedList merged;
  if (isChineseLookupEnabled) {
    merged.add(candidates);
    // The first new candidate alone decides which cache follows: an English one puts the English
    // cache ahead.
    if (!candidates.empty() && candidates.front().isEnglish) {
      merged.add(sessionCachedEnglishCandidates_);
      merged.add(sessionCachedCandidates_);
    } else {
      merged.add(sessionCachedCandidates_);
      merged.add(sessionCachedEnglishCandidates_);
    }
  } else {
    // With Chinese lookup off, exact English matches lead, even cached ones ahead of new inexact
    // ones; the general cache fills what room is left.
    const auto [newExact, newOther] = splitExactEnglish(candidates);
    const auto [cachedExact, cachedOther] = splitExactEnglish(sessionCachedEnglishCandidates_);
    merged.add(newExact);
    merged.add(cachedExact);
    merged.add(newOther);
    merged.add(cachedOther);
    merged.add(sessionCachedCandidates_);
  }
  auto list = merged.take();
  // An empty merge leaves the previous list in place, so the display does not go blank between
  // results.
  if (!list.empty()) lastValidCandidates_ = std::move(list);
  if (mode == InputMode::chinesePreview && translationService_) {
    // Passes the candidates as given, not the merged list, because translations are matched to
    // them by index.
    translationService_->mergeTranslations(candidates, translations);
  }
  if (lastValidCandidates_.size() <= kMaxCandidates) return lastValidCandidates_;
  return {lastValidCandidates_.begin(), lastValidCandidates_.begin() + kMaxCandidates};
}

void CachingCandidatePresentationService::mergeTranslations(const std::vector<Candidate>& candidates,
                                                            const std::optional<TranslationLists>& translations) {
  cacheInFront(sessionCachedCandidates_, candidates);
  if (translationService_) translationService_->mergeTranslations(candidates, translations);
}

void CachingCandidatePresentationService::mergeEnglishTranslations(
    const std::vector<Candidate>& candidates, const std::optional<TranslationLists>& translations) {
  cacheInFront(sessionCachedEnglishCandidates_, candidates);
  if (translationService_) translationService_->mergeTranslations(candidates, translations);
}

void CachingCandidatePresentationService::clearSessionCaches() {
  sessionCachedCandidates_.clear();
  sessionCachedEnglishCandidates_.clear();
  // The kept list must go too, or the next empty result would bring back candidates of the old
  // session.
  lastValidCandidates_.clear();
}

}  // namespace mivela
