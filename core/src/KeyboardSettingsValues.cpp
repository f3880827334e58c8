/*
 * Builds one snapshot of the keyboard settings from a defaults store. read() starts from a
 * default-constructed value, whose initial field values serve as most of the fallbacks, and then
 * replaces fields one at a time through small helpers that decide what an absent or ill-typed
 * entry means. The provider modes have no entry of their own: they are derived from the switches
 * inside the stored cloud configurations and from flags for the local engines. Nothing is written
 * back, and one bad entry affects its own field without stopping the others.
 */
#include "mivela/core/KeyboardSettingsValues.h"

#include "ProviderSwitches.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

using Keys = KeyboardSettingsKeys;

// A stored false counts as present, so flag() can tell it from an absent key whose default is
// true.
bool isPresent(const UserDefaults& defaults, std::string_view key) { return defaults.objectForKey(key).has_value(); }

// A flag with a default: a stored value of any kind is read as the Boolean
// accessor coerces it; only an absent one takes the default.
bool flag(const UserDefaults& defaults, std::string_view key, bool fallback) {
  return isPresent(defaults, key) ? defaults.boolForKey(key) : fallback;
}

// The fallback is used when the string accessor yields nothing. Text it does yield is returned
// unchecked, so a caller that accepts only certain words has to map the result itself, as read()
// does for the scheme and the language.
std::string text(const UserDefaults& defaults, std::string_view key, std::string_view fallback) {
  return defaults.stringForKey(key).value_or(std::string(fallback));
}

// A number stored as a number (a Boolean counts as 0 or 1); text does not.
std::optional<double> storedNumber(const UserDefaults& defaults, std::string_view key) {
  // Looks at the stored kind itself instead of asking a coercing accessor, so the caller's default
  // survives when the entry holds text: a stored "30" gives nullopt, a stored 30 gives 30.0.
  const auto value = defaults.objectForKey(key);
  if (!value) return std::nullopt;
  if (const double* real = value->asReal()) return *real;
  if (const std::int64_t* integer = value->asInteger()) return static_cast<double>(*integer);
  if (const bool* boolean = value->asBool()) return *boolean ? 1.0 : 0.0;
  return std::nullopt;
}

// An absent entry and one that does not decode both come back as nullopt, so callers cannot tell a
// damaged shortcut from one that was not set.
std::optional<KeyShortcut> shortcut(const UserDefaults& defaults, std::string_view key) {
  const auto data = defaults.dataForKey(key);
  if (!data) return std::nullopt;
  // The view points into the bytes held by data, which therefore has to stay alive until decode
  // returns.
  auto decoded = KeyShortcut::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  return decoded ? std::move(decoded.value) : std::nullopt;
}

TTSMode readTTSMode(const UserDefaults& defaults) {
  // An enabled cloud voice wins over the local one.
  if (ttsCustomAPIEnabled(defaults)) return TTSMode::custom;
  // Reached only when the cloud switch is off. With both switches on the result is custom; with
  // just this flag on it is local; with neither it is system.
  if (flag(defaults, Keys::kokoroEnabled, false)) return TTSMode::local;
  return TTSMode::system;
}

}  // namespace

// Every field is read on its own, so the order of the plain flags does not matter. A new setting
// needs its initial value in the struct and a line here, otherwise the snapshot keeps that initial
// value whatever is stored.
KeyboardSettingsValues KeyboardSettingsValues::read(const UserDefaults& defaults) {
  KeyboardSettingsValues v;
  // The field still holds its initial value when it is passed as the fallback, which keeps each
  // default in one place, the struct. The same pattern repeats for the flags below.
  v.isAutoCorrectEnabled = flag(defaults, Keys::isAutoCorrectEnabled, v.isAutoCorrectEnabled);
  v.isKeyboardCorrectEnabled = flag(defaults, Keys::isKeyboardCorrectEnabled, v.isKeyboardCorrectEnabled);
  v.isDoublePinyinEnabled = flag(defaults, Keys::isDoublePinyinEnabled, v.isDoublePinyinEnabled);
  v.isAutoSuggestionEnabled = flag(defaults, Keys::isAutoSuggestionEnabled, v.isAutoSuggestionEnabled);
  v.isSelectionRecordEnabled = flag(defaults, Keys::isSelectionRecordEnabled, v.isSelectionRecordEnabled);
  v.isReturnRecordFullTextEnabled =
      flag(defaults, Keys::isReturnRecordFullTextEnabled, v.isReturnRecordFullTextEnabled);
  v.isSelectionFrequencyEnabled = flag(defaults, Keys::isSelectionFrequencyEnabled, v.isSelectionFrequencyEnabled);
  v.isEnglishLookupEnabled = flag(defaults, Keys::isEnglishLookupEnabled, v.isEnglishLookupEnabled);
  v.isEnglishFuzzyLookupEnabled = flag(defaults, Keys::isEnglishFuzzyLookupEnabled, v.isEnglishFuzzyLookupEnabled);
  v.isEnglishPrefixLookupEnabled =
      flag(defaults, Keys::isEnglishPrefixLookupEnabled, v.isEnglishPrefixLookupEnabled);
  v.isSecondaryEnglishLookupEnabled =
      flag(defaults, Keys::isSecondaryEnglishLookupEnabled, v.isSecondaryEnglishLookupEnabled);
  v.isChineseLookupEnabled = flag(defaults, Keys::isChineseLookupEnabled, v.isChineseLookupEnabled);
  v.isAIQuickPinyinEnabled = flag(defaults, Keys::isAIQuickPinyinEnabled, v.isAIQuickPinyinEnabled);
  v.isEmojiEnabled = flag(defaults, Keys::isEmojiEnabled, v.isEmojiEnabled);
  v.isSymbolsEnabled = flag(defaults, Keys::isSymbolsEnabled, v.isSymbolsEnabled);
  v.isAutoSplitEnabled = flag(defaults, Keys::isAutoSplitEnabled, v.isAutoSplitEnabled);
  v.isCangjieEnabled = flag(defaults, Keys::isCangjieEnabled, v.isCangjieEnabled);
  v.isWubiEnabled = flag(defaults, Keys::isWubiEnabled, v.isWubiEnabled);
  v.isSuchengEnabled = flag(defaults, Keys::isSuchengEnabled, v.isSuchengEnabled);
  v.isRareEnabled = flag(defaults, Keys::isRareEnabled, v.isRareEnabled);
  v.isEnglishAutoSplitEnabled = flag(defaults, Keys::isEnglishAutoSplitEnabled, v.isEnglishAutoSplitEnabled);
  v.isEnglishAutoCapitalizationEnabled =
      flag(defaults, Keys::isEnglishAutoCapitalizationEnabled, v.isEnglishAutoCapitalizationEnabled);
  v.isEnglishSpaceInsertionEnabled =
      flag(defaults, Keys::isEnglishSpaceInsertionEnabled, v.isEnglishSpaceInsertionEnabled);
  // There are two fallbacks for two cases: an absent key becomes the text "flypy", and stored text
  // that names no known scheme becomes DoublePinyinScheme::flypy.
  v.doublePinyinScheme = doublePinyinSchemeFromRawValue(text(defaults, Keys::doublePinyinScheme, "flypy"))
                             .value_or(DoublePinyinScheme::flypy);
  v.speakOnSelectionEnabled = flag(defaults, Keys::speakOnSelectionEnabled, v.speakOnSelectionEnabled);
  // The float accessor's reading widened, so a stored 1.1f reads 1.100000023841858.
  if (isPresent(defaults, Keys::speechRateMultiplier)) {
    // Assigned only when the key is present; otherwise the accessor's answer for a missing entry
    // would replace the initial rate.
    v.speechRateMultiplier = static_cast<double>(static_cast<float>(defaults.doubleForKey(Keys::speechRateMultiplier)));
  }
  v.isSimultaneousInterpretationEnabled =
      flag(defaults, Keys::isSimultaneousInterpretationEnabled, v.isSimultaneousInterpretationEnabled);
  // Goes through storedNumber, so a text entry keeps the default, while a stored true reads as
  // 1.0.
  v.voiceRetentionTime = storedNumber(defaults, Keys::voiceRetentionTime).value_or(v.voiceRetentionTime);
  v.voiceInputLanguage = text(defaults, Keys::voiceInputLanguage, v.voiceInputLanguage);
  v.isSystemTranslationEnabled = flag(defaults, Keys::isSystemTranslationEnabled, v.isSystemTranslationEnabled);
  v.translationTargetLanguage = text(defaults, Keys::translationTargetLanguage, v.translationTargetLanguage);
  v.isDirectReplaceTranslationEnabled =
      flag(defaults, Keys::isDirectReplaceTranslationEnabled, v.isDirectReplaceTranslationEnabled);
  v.isAutoTranslationEnabled = flag(defaults, Keys::isAutoTranslationEnabled, v.isAutoTranslationEnabled);
  v.isAutoGrammarEnabled = flag(defaults, Keys::isAutoGrammarEnabled, v.isAutoGrammarEnabled);
  v.isAISupplementTranslationEnabled =
      flag(defaults, Keys::isAISupplementTranslationEnabled, v.isAISupplementTranslationEnabled);

  // Translation and speech input each choose between two modes, taken from the isCustomAPIEnabled
  // switch in their stored configuration. The switch functions also cover a configuration that is
  // absent or does not decode.
  v.translationMode = translationCustomAPIEnabled(defaults) ? TranslationMode::custom : TranslationMode::system;
  // AI has no system mode: whenever the local flag does not read as true, the mode is custom.
  v.aiMode = defaults.boolForKey(Keys::localLLMUseForAI) ? AIMode::local : AIMode::custom;
  v.ttsMode = readTTSMode(defaults);
  v.sttMode = speechCustomAPIEnabled(defaults) ? STTMode::custom : STTMode::system;

  // Only 1 and 2 select a restricted output; 0, 7 or a negative number all give default_.
  const std::int64_t dualOutput = defaults.integerForKey(Keys::dualCandidateOutputMode);
  v.dualCandidateOutputMode = dualOutput == 1   ? DualCandidateOutputMode::chineseOnly
                              : dualOutput == 2 ? DualCandidateOutputMode::englishOnly
                                                : DualCandidateOutputMode::default_;
  // A number that matches no known size becomes size16, so a stale or odd entry cannot produce an
  // invalid enum value.
  v.candidateFontSize = candidateFontSizeFromRawValue(defaults.integerForKey(Keys::candidateFontSize))
                            .value_or(CandidateFontSize::size16);
  v.candidateBarOrientation = defaults.integerForKey(Keys::candidateBarOrientation) == 1
                                  ? CandidateBarOrientation::vertical
                                  : CandidateBarOrientation::horizontal;
  // The match is exact. "en" and "zh-Hant" are recognised, and any other text, "zh-HK" included,
  // reads as simplified Chinese, just as an absent key does.
  const std::string language = text(defaults, Keys::appLanguage, "zh-Hans");
  v.appLanguage = language == "en"        ? AppLanguage::english
                  : language == "zh-Hant" ? AppLanguage::traditionalChinese
                                          : AppLanguage::simplifiedChinese;
  // The number is reduced to 0 or 1 before the cast, so a stored 5 becomes 0 instead of an enum
  // value that nothing handles.
  v.chineseOutputMode = static_cast<ChineseOutputMode>(defaults.integerForKey(Keys::chineseOutputMode) == 1 ? 1 : 0);
  // Without stored text the initial mode stays; with it, inputModeFromRawValue alone decides the
  // result.
  if (const auto mode = defaults.stringForKey(Keys::currentMode)) v.currentMode = inputModeFromRawValue(*mode);

  v.translationShortcut = shortcut(defaults, Keys::translationShortcut);
  v.tabToggleShortcut = shortcut(defaults, Keys::tabToggleShortcut);
  v.aiPolishShortcut = shortcut(defaults, Keys::aiPolishShortcut);
  v.voiceOptimizeShortcut = shortcut(defaults, Keys::voiceOptimizeShortcut);
  v.voiceInputShortcut = shortcut(defaults, Keys::voiceInputShortcut);
  // These two take the accessor's own answer for an absent key; the initial values in the struct
  // play no part.
  v.isCloudSyncEnabled = defaults.boolForKey(Keys::isCloudSyncEnabled);
  v.lastSyncTimestamp = defaults.integerForKey(Keys::lastSyncTimestamp);
  return v;
}

}  // namespace mivela
