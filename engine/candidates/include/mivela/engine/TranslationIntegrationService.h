#pragma once
// What the composition model needs of translation: a cache of the
// translations of the candidates on show, requests to translate candidates,
// and callbacks that return results on the main thread. The translation
// subsystem implements the requests; the cache and its merge are shared
// here. Created by whoever builds the composition model, which owns it and
// shares it with its presentation service; the callbacks and requests
// belong to the main thread, the cache may be used from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/engine/TranslationCache.h"
#include "mivela/engine/TranslationResult.h"

namespace mivela {

class PinyinRepository;

class TranslationIntegrationService {
 public:
  TranslationIntegrationService() = default;
  virtual ~TranslationIntegrationService() = default;
  TranslationIntegrationService(const TranslationIntegrationService&) = delete;
  TranslationIntegrationService& operator=(const TranslationIntegrationService&) = delete;

  // Set by the composition model; fired by the service on the main thread.
  std::function<void(const std::vector<Candidate>&, const TranslationLists&)> onCandidatesWithTranslationsUpdate;
  std::function<void()> onAITranslationUpdate;
  std::function<void(const TranslationResult&)> onTranslationResultUpdate;
  // A text of translateText came back without a translation (an empty
  // reply, a failure, or a reply that repeats it): the text as requested.
  std::function<void(const std::string&)> onTranslationTextUnanswered;

  // The service's last AI translation of a sentence-like text (source and
  // translation): empty at start, replaced by every accepted result, never
  // cleared. The candidate bar shows it beside the first candidate whose
  // text is its source. Main thread.
  const std::optional<TranslationResult>& lastAITranslation() const { return lastAITranslation_; }

  // The candidate-text -> translations cache ("systemTranslationCache").
  TranslationCache& cache() { return cache_; }
  const TranslationCache& cache() const { return cache_; }

  // Stores the non-empty translation lists of the candidates in the cache;
  // see TranslationCache::mergeTranslations. Any thread.
  void mergeTranslations(const std::vector<Candidate>& candidates, const std::optional<TranslationLists>& translations) {
    cache_.mergeTranslations(candidates, translations);
  }

  // Forgets the translations of the composition that ended: the cache, then
  // whatever the implementation keeps per composition. An implementation
  // that bounds its cache itself may keep it. Main thread.
  virtual void resetSession() {
    cache_.clear();
    resetPendingWork();
  }

  // 0 simplified, 1 traditional; set on the main thread by the settings
  // snapshot and by loadLanguageSettings, read from any thread.
  std::int64_t chineseOutputMode() const { return chineseOutputMode_.load(std::memory_order_acquire); }
  void setChineseOutputMode(std::int64_t mode) { chineseOutputMode_.store(mode, std::memory_order_release); }

  // Starts translating the first candidates that have no cached translation;
  // results arrive later through the callbacks. Returns at once. Main thread.
  virtual void translateCandidates(const std::vector<Candidate>& candidates) = 0;
  // Re-reads "translationTargetLanguage" ("auto": none) and
  // "chineseOutputMode" from the shared defaults. Main thread.
  virtual void loadLanguageSettings() = 0;
  // Runs a block on the learning queue.
  using LearningQueueRunner = std::function<void(std::function<void()>)>;
  // Finds the word's translation (cached or translated) and stores it with
  // its mapping and learning record through the repository. Called on the
  // learning queue; a translation that arrives later is stored through
  // `onLearningQueue`, never on the thread it arrives on.
  virtual void translateForLearningRecord(const std::string& word, PinyinRepository& repository,
                                          LearningQueueRunner onLearningQueue) = 0;
  // Translates one selected, dictated or typed text; the result arrives
  // through onTranslationResultUpdate. Main thread; by default nothing.
  virtual void translateText(const std::string& text) { (void)text; }

 protected:
  // The per-composition state beyond the cache: failed texts, the request
  // identifier, pending AI work.
  virtual void resetPendingWork() = 0;

  std::optional<TranslationResult> lastAITranslation_;

 private:
  TranslationCache cache_;
  std::atomic<std::int64_t> chineseOutputMode_{0};
};

}  // namespace mivela
