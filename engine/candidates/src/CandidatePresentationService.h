#pragma once
// Turns each query result into the list the candidate bar shows, merging it
// with the candidates that earlier keystrokes of the same composition found.
// Every member is used only on the composition model's serial query queue
// "com.mivela.keyboard.query"; implementations keep no lock for their state.
// Owned by the composition model.

#include <optional>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/InputMode.h"
#include "mivela/engine/TranslationCache.h"

namespace mivela {

class CandidatePresentationService {
 public:
  CandidatePresentationService() = default;
  virtual ~CandidatePresentationService() = default;
  CandidatePresentationService(const CandidatePresentationService&) = delete;
  CandidatePresentationService& operator=(const CandidatePresentationService&) = delete;

  // Chinese candidates are being looked up (the setting, and English is not
  // forced); chooses the merge order.
  bool isChineseLookupEnabled = true;

  // The list to display for a query's candidates (with their translations,
  // one list per candidate, when there are any).
  virtual std::vector<Candidate> present(const std::vector<Candidate>& candidates,
                                         const std::optional<TranslationLists>& translations, InputMode mode) = 0;
  // Keep exact Chinese matches, or English matches, for the following
  // keystrokes, and hand their translations to the translation cache.
  virtual void mergeTranslations(const std::vector<Candidate>& candidates,
                                 const std::optional<TranslationLists>& translations) = 0;
  virtual void mergeEnglishTranslations(const std::vector<Candidate>& candidates,
                                        const std::optional<TranslationLists>& translations) = 0;
  // Forgets everything kept for the composition: both caches and the last
  // non-empty list.
  virtual void clearSessionCaches() = 0;
};

}  // namespace mivela
