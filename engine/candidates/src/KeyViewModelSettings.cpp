// The settings snapshot of the composition model and the forced-English
// switch. The snapshot reads the shared defaults on the main thread and hands
// each value to its user: the query service and the presentation service on
// the query queue, the rest here.

#include <string>

#include "SettingsReader.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/core/KeyboardSettingsValues.h"
#include "CandidatePresentationService.h"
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
using settings_reader::integerValue;

constexpr std::string_view kKeyboardSettingsDidChange = "keyboardSettingsDidChange";
constexpr std::string_view kInputMethodDidChange = "inputMethodDidChange";

// The values the query queue receives, taken from the settings model's own
// reader, so that an absent or odd value means here what the settings pages
// show for it.
struct QuerySettings {
  // Nothing when the stored text names no scheme: the current one stays.
  std::optional<DoublePinyinScheme> scheme;
  // Forced English stays as the forced-English switch set it.
  QuerySwitches switches;
  bool isCangjieEnabled{};
  bool isSuchengEnabled{};
  bool isRareEnabled{};
  bool isEnglishAutoSplitEnabled{};
};

QuerySettings querySettings(const UserDefaults& defaults, const KeyboardSettingsValues& v) {
  QuerySettings s;
  const auto storedScheme = defaults.stringForKey(Keys::doublePinyinScheme);
  if (!storedScheme || doublePinyinSchemeFromRawValue(*storedScheme)) s.scheme = v.doublePinyinScheme;
  s.switches.isDoublePinyinEnabled = v.isDoublePinyinEnabled;
  s.switches.isEmojiEnabled = v.isEmojiEnabled;
  s.switches.isSymbolsEnabled = v.isSymbolsEnabled;
  s.switches.isAutoSplitEnabled = v.isAutoSplitEnabled;
  s.switches.isAIQuickPinyinEnabled = v.isAIQuickPinyinEnabled;
  s.switches.isEnglishLookupEnabled = v.isEnglishLookupEnabled;
  s.switches.isEnglishFuzzyLookupEnabled = v.isEnglishFuzzyLookupEnabled;
  s.switches.isEnglishPrefixLookupEnabled = v.isEnglishPrefixLookupEnabled;
  s.switches.isSecondaryEnglishLookupEnabled = v.isSecondaryEnglishLookupEnabled;
  s.switches.isChineseLookupEnabled = v.isChineseLookupEnabled;
  s.switches.isAutoSuggestionEnabled = v.isAutoSuggestionEnabled;
  s.switches.translationTargetLanguage = v.translationTargetLanguage;
  s.isCangjieEnabled = v.isCangjieEnabled;
  s.isSuchengEnabled = v.isSuchengEnabled;
  s.isRareEnabled = v.isRareEnabled;
  s.isEnglishAutoSplitEnabled = v.isEnglishAutoSplitEnabled;
  return s;
}

}  // namespace

void KeyViewModel::applySettings() {
  const auto values = KeyboardSettingsValues::read(*defaults_);
  const auto settings = querySettings(*defaults_, values);
  cachedIsDoublePinyinEnabled_ = settings.switches.isDoublePinyinEnabled;
  if (settings.scheme) cachedDoublePinyinScheme_ = *settings.scheme;

  // One block behind any query already queued; the next query sees it all.
  onQueryQueue([settings, forcedEnglish = isForcedEnglish_](KeyViewModel& model) {
    auto& queries = *model.queryService_;
    if (settings.scheme) queries.setScheme(*settings.scheme);
    const bool forcedEnglishMode = queries.switches.forcedEnglishMode;
    queries.switches = settings.switches;
    queries.switches.forcedEnglishMode = forcedEnglishMode;
    model.presentationService_->isChineseLookupEnabled = settings.switches.isChineseLookupEnabled && !forcedEnglish;
    // The shape-code paths read these from the defaults themselves; storing
    // them keeps an absent key at its default from now on. Only an absent
    // key is written, atomically: the values were read earlier on another
    // thread, and the settings program may have stored a newer choice since.
    auto& defaults = *model.defaults_;
    const auto storeIfAbsent = [&defaults](std::string_view key, bool value) {
      defaults.update(key, [value](std::optional<PropertyValue> stored) {
        return stored ? stored : std::optional<PropertyValue>(PropertyValue(value));
      });
    };
    storeIfAbsent(Keys::isCangjieEnabled, settings.isCangjieEnabled);
    storeIfAbsent(Keys::isSuchengEnabled, settings.isSuchengEnabled);
    storeIfAbsent(Keys::isRareEnabled, settings.isRareEnabled);
    storeIfAbsent(Keys::isEnglishAutoSplitEnabled, settings.isEnglishAutoSplitEnabled);
  });

  const auto& defaults = *defaults_;
  englishFlags_->setSecondaryEnglishLookupEnabled(settings.switches.isSecondaryEnglishLookupEnabled);
  userBehaviorService_->setSelectionFrequencyEnabled(values.isSelectionFrequencyEnabled);
  userBehaviorService_->setSelectionRecordEnabled(values.isSelectionRecordEnabled);
  isEnglishSpaceInsertionEnabled_ = values.isEnglishSpaceInsertionEnabled;
  // Only a stored integer counts, as the translation service reads it itself.
  translationService_->setChineseOutputMode(
      settings_reader::storedInteger(defaults, Keys::chineseOutputMode).value_or(0));
  translationService_->loadLanguageSettings();

  if (segmentValidator_) {
    segmentValidator_->setAutoCorrectEnabled(values.isAutoCorrectEnabled);
    segmentValidator_->setKeyboardCorrectEnabled(values.isKeyboardCorrectEnabled);
  }
  if (correctionEngine_) correctionEngine_->reloadSettings();

  pages_.setFontSize(values.candidateFontSize);
  // The panels' own setting: the settings model does not hold it.
  cachedSpacing_ = candidateSpacingFromRawValue(integerValue(defaults, Keys::candidateSpacing, 1))
                       .value_or(CandidateSpacing::normal);
  pages_.setOrientation(values.candidateBarOrientation);
  activeLayer_ =
      values.dualCandidateOutputMode == DualCandidateOutputMode::englishOnly ? ActiveLayer::english : ActiveLayer::chinese;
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
  const bool chineseLookup = KeyboardSettingsValues::read(*defaults_).isChineseLookupEnabled;
  onQueryQueue([forced, chineseLookup](KeyViewModel& model) {
    model.queryService_->switches.forcedEnglishMode = forced;
    model.presentationService_->isChineseLookupEnabled = chineseLookup && !forced;
  });
  if (!currentInput_.empty()) scheduleQuery();
}

}  // namespace mivela
