#pragma once
// The translation service of a build without translation providers: it keeps
// the cache and the language settings but never starts a translation, so the
// bilingual preview shows only what the lexicon lookups supplied. Main
// thread, like the service it stands in for; owned by the composition model.

#include <memory>
#include <optional>
#include <string>

#include "mivela/engine/TranslationIntegrationService.h"

namespace mivela {

class UserDefaults;

class IdleTranslationIntegrationService final : public TranslationIntegrationService {
 public:
  // `defaults` is the shared suite; null reads every setting as absent.
  explicit IdleTranslationIntegrationService(std::shared_ptr<UserDefaults> defaults);

  void translateCandidates(const std::vector<Candidate>& candidates) override;
  void loadLanguageSettings() override;
  void translateForLearningRecord(const std::string& word, PinyinRepository& repository,
                                  LearningQueueRunner onLearningQueue) override;

  // The target language as last loaded; nothing for "auto".
  const std::optional<std::string>& targetLanguage() const { return targetLanguage_; }

 protected:
  void resetPendingWork() override {}

 private:
  const std::shared_ptr<UserDefaults> defaults_;
  std::optional<std::string> targetLanguage_;
};

}  // namespace mivela
