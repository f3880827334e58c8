/*
 * A translation service that translates nothing: both translation calls return at once, and the
 * queue runner handed in is not used. It still reads the target language and the Chinese output
 * mode from the defaults.
 */
#include "mivela/engine/IdleTranslationIntegrationService.h"

#include "SettingsReader.h"
#include "mivela/core/KeyboardSettingsKeys.h"

namespace mivela {

IdleTranslationIntegrationService::IdleTranslationIntegrationService(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

void IdleTranslationIntegrationService::translateCandidates(const std::vector<Candidate>&) {}

void IdleTranslationIntegrationService::loadLanguageSettings() {
  if (!defaults_) {
    targetLanguage_.reset();
    setChineseOutputMode(0);
    return;
  }
  const auto language =
      settings_reader::stringValue(*defaults_, KeyboardSettingsKeys::translationTargetLanguage, "auto");
  // No value means "auto", the same state as without any defaults, so a missing setting and a
  // stored "auto" look alike.
  targetLanguage_ = language == "auto" ? std::nullopt : std::optional<std::string>(language);
  setChineseOutputMode(settings_reader::storedInteger(*defaults_, KeyboardSettingsKeys::chineseOutputMode).value_or(0));
}

void IdleTranslationIntegrationService::translateForLearningRecord(const std::string&, PinyinRepository&,
                                                                   LearningQueueRunner) {}

}  // namespace mivela
