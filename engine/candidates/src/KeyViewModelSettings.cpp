// The settings snapshot of the composition model and the forced-English
// switch. The snapshot reads the shared defaults on the main thread and hands
// each value to its user: the query service and the presentation service on
// the query queue, the rest here.

#include <string>

#include "SettingsReader.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/engine/CandidatePresentationService.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/engine/UserBehaviorService.h"
#include "mivela/pinyin/PinyinCorrectionEngine.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

using Keys = KeyboardSettingsKeys;
using settings_reader::boolValue;
using settings_reader::integerValue;

constexpr std::string_view kKeyboardSettingsDidChange = "keyboardSettingsDidChange";
constexpr std::string_view kInputMethodDidChange = "inputMethodDidChange";

// The values the query queue receives, read in one pass. The defaults are
// those of the settings model, so an absent key means what the settings
// pages show for it.
struct QuerySettings {
  std::optional<DoublePinyinScheme> scheme;
  bool isDoublePinyinEnabled = false;
  bool isEmojiEnabled = true;
  bool isSymbolsEnabled = true;
  bool isAutoSplitEnabled = true;
  bool isAIQuickPinyinEnabled = false;
  bool isEnglishLookupEnabled = true;
  bool isEnglishFuzzyLookupEnabled = true;
  bool isEnglishPrefixLookupEnabled = true;
  bool isSecondaryEnglishLookupEnabled = false;
  bool isChineseLookupEnabled = true;
  bool isAutoSuggestionEnabled = false;
  std::string translationTargetLanguage = "auto";
  bool isCangjieEnabled = false;
  bool isSuchengEnabled = false;
  bool isRareEnabled = false;
  bool isEnglishAutoSplitEnabled = true;
};

QuerySettings readQuerySettings(const UserDefaults& defaults) {
  QuerySettings s;
  s.scheme = doublePinyinSchemeFromRawValue(settings_reader::stringValue(defaults, Keys::doublePinyinScheme, "flypy"));
  s.isDoublePinyinEnabled = boolValue(defaults, Keys::isDoublePinyinEnabled, s.isDoublePinyinEnabled);
  s.isEmojiEnabled = boolValue(defaults, Keys::isEmojiEnabled, s.isEmojiEnabled);
  s.isSymbolsEnabled = boolValue(defaults, Keys::isSymbolsEnabled, s.isSymbolsEnabled);
  s.isAutoSplitEnabled = boolValue(defaults, Keys::isAutoSplitEnabled, s.isAutoSplitEnabled);
  s.isAIQuickPinyinEnabled = boolValue(defaults, Keys::isAIQuickPinyinEnabled, s.isAIQuickPinyinEnabled);
  s.isEnglishLookupEnabled = boolValue(defaults, Keys::isEnglishLookupEnabled, s.isEnglishLookupEnabled);
  s.isEnglishFuzzyLookupEnabled = boolValue(defaults, Keys::isEnglishFuzzyLookupEnabled, s.isEnglishFuzzyLookupEnabled);
  s.isEnglishPrefixLookupEnabled =
      boolValue(defaults, Keys::isEnglishPrefixLookupEnabled, s.isEnglishPrefixLookupEnabled);
  s.isSecondaryEnglishLookupEnabled =
      boolValue(defaults, Keys::isSecondaryEnglishLookupEnabled, s.isSecondaryEnglishLookupEnabled);
  s.isChineseLookupEnabled = boolValue(defaults, Keys::isChineseLookupEnabled, s.isChineseLookupEnabled);
  s.isAutoSuggestionEnabled = boolValue(defaults, Keys::isAutoSuggestionEnabled, s.isAutoSuggestionEnabled);
  s.translationTargetLanguage =
      settings_reader::stringValue(defaults, Keys::translationTargetLanguage, s.translationTargetLanguage);
  s.isCangjieEnabled = boolValue(defaults, Keys::isCangjieEnabled, s.isCangjieEnabled);
  s.isSuchengEnabled = boolValue(defaults, Keys::isSuchengEnabled, s.isSuchengEnabled);
  s.isRareEnabled = boolValue(defaults, Keys::isRareEnabled, s.isRareEnabled);
  s.isEnglishAutoSplitEnabled = boolValue(defaults, Keys::isEnglishAutoSplitEnabled, s.isEnglishAutoSplitEnabled);
  return s;
}

}  // namespace

void KeyViewModel::applySettings() {
  const auto settings = readQuerySettings(*defaults_);
  cachedIsDoublePinyinEnabled_ = settings.isDoublePinyinEnabled;
  if (settings.scheme) cachedDoublePinyinScheme_ = *settings.scheme;

  // One block behind any query already queued; the next query sees it all.
  onQueryQueue([settings, forcedEnglish = isForcedEnglish_](KeyViewModel& model) {
    auto& queries = *model.queryService_;
    if (settings.scheme) queries.setScheme(*settings.scheme);
    queries.isDoublePinyinEnabled = settings.isDoublePinyinEnabled;
    queries.isEmojiEnabled = settings.isEmojiEnabled;
    queries.isSymbolsEnabled = settings.isSymbolsEnabled;
    queries.isAutoSplitEnabled = settings.isAutoSplitEnabled;
    queries.isAIQuickPinyinEnabled = settings.isAIQuickPinyinEnabled;
    queries.isEnglishLookupEnabled = settings.isEnglishLookupEnabled;
    queries.isEnglishFuzzyLookupEnabled = settings.isEnglishFuzzyLookupEnabled;
    queries.isEnglishPrefixLookupEnabled = settings.isEnglishPrefixLookupEnabled;
    queries.isSecondaryEnglishLookupEnabled = settings.isSecondaryEnglishLookupEnabled;
    queries.isChineseLookupEnabled = settings.isChineseLookupEnabled;
    queries.isAutoSuggestionEnabled = settings.isAutoSuggestionEnabled;
    queries.translationTargetLanguage = settings.translationTargetLanguage;
    model.presentationService_->isChineseLookupEnabled = settings.isChineseLookupEnabled && !forcedEnglish;
    // The shape-code paths read these from the defaults themselves; storing
    // them keeps an absent key at its default from now on.
    auto& defaults = *model.defaults_;
    defaults.set(Keys::isCangjieEnabled, PropertyValue(settings.isCangjieEnabled));
    defaults.set(Keys::isSuchengEnabled, PropertyValue(settings.isSuchengEnabled));
    defaults.set(Keys::isRareEnabled, PropertyValue(settings.isRareEnabled));
    defaults.set(Keys::isEnglishAutoSplitEnabled, PropertyValue(settings.isEnglishAutoSplitEnabled));
  });

  const auto& defaults = *defaults_;
  englishFlags_->setSecondaryEnglishLookupEnabled(settings.isSecondaryEnglishLookupEnabled);
  userBehaviorService_->setSelectionFrequencyEnabled(boolValue(defaults, Keys::isSelectionFrequencyEnabled, true));
  userBehaviorService_->setSelectionRecordEnabled(boolValue(defaults, Keys::isSelectionRecordEnabled, true));
  isEnglishSpaceInsertionEnabled_ = boolValue(defaults, Keys::isEnglishSpaceInsertionEnabled, true);
  translationService_->setChineseOutputMode(
      settings_reader::storedInteger(defaults, Keys::chineseOutputMode).value_or(0));
  translationService_->loadLanguageSettings();

  if (segmentValidator_) {
    segmentValidator_->setAutoCorrectEnabled(boolValue(defaults, Keys::isAutoCorrectEnabled, true));
    segmentValidator_->setKeyboardCorrectEnabled(boolValue(defaults, Keys::isKeyboardCorrectEnabled, true));
  }
  if (correctionEngine_) correctionEngine_->reloadSettings();

  cachedFontSize_ = candidateFontSizeFromRawValue(integerValue(defaults, Keys::candidateFontSize, 0))
                        .value_or(CandidateFontSize::size16);
  cachedSpacing_ = candidateSpacingFromRawValue(integerValue(defaults, Keys::candidateSpacing, 1))
                       .value_or(CandidateSpacing::normal);
  barOrientation_ = integerValue(defaults, Keys::candidateBarOrientation, 0) == 1 ? CandidateBarOrientation::vertical
                                                                                   : CandidateBarOrientation::horizontal;
  activeLayer_ = integerValue(defaults, Keys::dualCandidateOutputMode, 0) == 2 ? ActiveLayer::english
                                                                               : ActiveLayer::chinese;
}

void KeyViewModel::observeSettingsNotifications() {
  if (!center_) return;
  const std::weak_ptr<KeyViewModel> weak = weak_from_this();
  observers_.push_back(center_->addObserver(
      std::string(kKeyboardSettingsDidChange),
      [weak](const Notification&) {
        if (auto model = weak.lock()) model->applySettings();
      },
      NotificationCenter::Delivery::main));
  observers_.push_back(center_->addObserver(
      std::string(kInputMethodDidChange),
      [weak](const Notification&) {
        auto model = weak.lock();
        if (!model) return;
        // A shape-code or rare-character switch changed: the composition on
        // show belongs to the old method.
        model->reset();
        model->applySettings();
      },
      NotificationCenter::Delivery::main));
}

void KeyViewModel::setForcedEnglish(bool forced) {
  if (forced == isForcedEnglish_) return;
  isForcedEnglish_ = forced;
  const bool chineseLookup = boolValue(*defaults_, Keys::isChineseLookupEnabled, true);
  onQueryQueue([forced, chineseLookup](KeyViewModel& model) {
    model.queryService_->forcedEnglishMode = forced;
    model.presentationService_->isChineseLookupEnabled = chineseLookup && !forced;
  });
  if (!currentInput_.empty()) scheduleQuery();
}

}  // namespace mivela
