#pragma once
// The presentation service of the composition model: every query result is
// merged with the candidates that earlier keystrokes of the composition found
// (one cache for exact Chinese matches, one for English matches), repeated
// texts are dropped, the list is capped at 300, and the last non-empty list
// stands in when a merge gives nothing. Query queue only, like its interface;
// owned by the composition model.

#include <memory>
#include <optional>
#include <vector>

#include "CandidatePresentationService.h"

namespace mivela {

class TranslationIntegrationService;

class CachingCandidatePresentationService final : public CandidatePresentationService {
 public:
  static constexpr std::size_t kMaxCandidates = 300;

  // `translationService` receives the translations; null drops them.
  explicit CachingCandidatePresentationService(std::shared_ptr<TranslationIntegrationService> translationService);

  std::vector<Candidate> present(const std::vector<Candidate>& candidates,
                                 const std::optional<TranslationLists>& translations, InputMode mode) override;
  void mergeTranslations(const std::vector<Candidate>& candidates,
                         const std::optional<TranslationLists>& translations) override;
  void mergeEnglishTranslations(const std::vector<Candidate>& candidates,
                                const std::optional<TranslationLists>& translations) override;
  void clearSessionCaches() override;

  // Newest first.
  const std::vector<Candidate>& sessionCachedCandidates() const { return sessionCachedCandidates_; }
  const std::vector<Candidate>& sessionCachedEnglishCandidates() const { return sessionCachedEnglishCandidates_; }
  const std::vector<Candidate>& lastValidCandidates() const { return lastValidCandidates_; }

 private:
  const std::shared_ptr<TranslationIntegrationService> translationService_;
  std::vector<Candidate> sessionCachedCandidates_;
  std::vector<Candidate> sessionCachedEnglishCandidates_;
  std::vector<Candidate> lastValidCandidates_;
};

}  // namespace mivela
