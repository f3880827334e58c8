// Persisting the settings: one handler per setting that writes each
// assignment to the defaults and announces it, and the side effects of the
// shape-code methods, the engine modes, the segmenter flag, the double-pinyin
// scheme and cloud sync.

#include <string>
#include <utility>

#include "ProviderSwitches.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

using Keys = KeyboardSettingsKeys;

// These converters turn a property's value into its stored form and are passed by name to
// subscribePlain. An enum is kept as its raw integer or its raw text.
PropertyValue flagValue(const bool& value) { return PropertyValue(value); }
PropertyValue textValue(const std::string& value) { return PropertyValue(value); }
template <typename Enum>
PropertyValue rawIntegerValue(const Enum& value) {
  return PropertyValue(rawValue(value));
}
template <typename Enum>
PropertyValue rawTextValue(const Enum& value) {
  return PropertyValue(std::string(rawValue(value)));
}

}  // namespace

// T is named at each call with a lambda, because it cannot be deduced through the std::function
// parameter.
template <typename T>
void KeyboardSettingsStore::subscribe(Published<T>& property, std::function<void(const T&)> handler) {
  // Handlers capture the model; the subscriptions end with it.
  cancellables_.push_back(property.subscribe(std::move(handler)));
}

// Serves settings that map to one key and have no further effect. The key is captured as a view,
// so its text must outlive the subscription.
template <typename T, typename Stored>
void KeyboardSettingsStore::subscribePlain(Published<T>& property, std::string_view key, Stored stored) {
  subscribe<T>(property, [this, key, stored](const T& value) {
    // A reload assigns what it has just read; writing that back could undo a
    // change the other program made in between.
    if (isReloading_) return;
    // Stored before the announcement, which flushes the defaults for the other program to read.
    storage().set(key, stored(value));
    notifySettingsChanged();
  });
}

void KeyboardSettingsStore::subscribeShortcut(Published<KeyShortcut>& property, std::string_view key) {
  subscribe<KeyShortcut>(property, [this, key](const KeyShortcut& shortcut) {
    if (isReloading_) return;
    // Encoding fails when the display name is not valid UTF-8. The earlier stored value then
    // stays, while the property keeps the new shortcut and the change is still announced.
    auto encoded = shortcut.encode();
    if (encoded) {
      storage().set(key, PropertyValue(PropertyValue::Data(encoded.value->begin(), encoded.value->end())));
    } else {
      logLine("[KeyboardSettingsStore] Failed to encode the shortcut for " + std::string(key) + ": " + encoded.error);
    }
    notifySettingsChanged();
  });
}

// Must run once per model, or each change would be handled twice. Since a handler hears the
// current value on subscribing, defaults that were never stored, such as the shortcuts, reach the
// storage at construction.
void KeyboardSettingsStore::subscribePersistence() {
  // The list holds pointers because an initializer list copies its elements. They must share one
  // type, so only flags fit here.
  for (auto [property, key] : {
           std::pair{&isAutoCorrectEnabled, Keys::isAutoCorrectEnabled},
           std::pair{&isKeyboardCorrectEnabled, Keys::isKeyboardCorrectEnabled},
           std::pair{&isDoublePinyinEnabled, Keys::isDoublePinyinEnabled},
           std::pair{&isAutoSuggestionEnabled, Keys::isAutoSuggestionEnabled},
           std::pair{&isReturnRecordFullTextEnabled, Keys::isReturnRecordFullTextEnabled},
           std::pair{&isSelectionRecordEnabled, Keys::isSelectionRecordEnabled},
           std::pair{&isSelectionFrequencyEnabled, Keys::isSelectionFrequencyEnabled},
           std::pair{&isEnglishLookupEnabled, Keys::isEnglishLookupEnabled},
           std::pair{&isEnglishFuzzyLookupEnabled, Keys::isEnglishFuzzyLookupEnabled},
           std::pair{&isEnglishPrefixLookupEnabled, Keys::isEnglishPrefixLookupEnabled},
           std::pair{&isSecondaryEnglishLookupEnabled, Keys::isSecondaryEnglishLookupEnabled},
           std::pair{&isChineseLookupEnabled, Keys::isChineseLookupEnabled},
           std::pair{&isAIQuickPinyinEnabled, Keys::isAIQuickPinyinEnabled},
           std::pair{&isEmojiEnabled, Keys::isEmojiEnabled},
           std::pair{&isSymbolsEnabled, Keys::isSymbolsEnabled},
           std::pair{&isAutoSplitEnabled, Keys::isAutoSplitEnabled},
           std::pair{&speakOnSelectionEnabled, Keys::speakOnSelectionEnabled},
       }) {
    subscribePlain(*property, key, flagValue);
  }
  // Kept as a 32-bit float, so 1.1 reads back as 1.100000023841858.
  subscribePlain(speechRateMultiplier, Keys::speechRateMultiplier,
                 [](const double& value) { return PropertyValue(static_cast<double>(static_cast<float>(value))); });
  subscribePlain(isSimultaneousInterpretationEnabled, Keys::isSimultaneousInterpretationEnabled, flagValue);
  subscribePlain(voiceRetentionTime, Keys::voiceRetentionTime,
                 [](const double& value) { return PropertyValue(value); });
  subscribePlain(voiceInputLanguage, Keys::voiceInputLanguage, textValue);
  // Wubi must be subscribed before Cangjie and Sucheng. If all three were stored as on,
  // wubiChanged clears the other two while they have no handler yet, and their own subscriptions
  // below then store false, so Wubi wins.
  subscribe<bool>(isWubiEnabled, [this](const bool& enabled) { wubiChanged(enabled); });
  subscribe<bool>(isCangjieEnabled,
                  [this](const bool& enabled) { cangjieOrSuchengChanged(Keys::isCangjieEnabled, enabled); });
  subscribe<bool>(isSuchengEnabled,
                  [this](const bool& enabled) { cangjieOrSuchengChanged(Keys::isSuchengEnabled, enabled); });
  // Must stay before the translationMode subscription, which writes the same key; the stored flag
  // then ends up following the mode at construction.
  subscribePlain(isSystemTranslationEnabled, Keys::isSystemTranslationEnabled, flagValue);
  subscribePlain(translationTargetLanguage, Keys::translationTargetLanguage, textValue);
  subscribePlain(isDirectReplaceTranslationEnabled, Keys::isDirectReplaceTranslationEnabled, flagValue);
  subscribePlain(isAutoTranslationEnabled, Keys::isAutoTranslationEnabled, flagValue);
  subscribePlain(isAutoGrammarEnabled, Keys::isAutoGrammarEnabled, flagValue);
  subscribePlain(isAISupplementTranslationEnabled, Keys::isAISupplementTranslationEnabled, flagValue);
  subscribe<TranslationMode>(translationMode, [this](const TranslationMode& mode) { translationModeChanged(mode); });
  subscribe<AIMode>(aiMode, [this](const AIMode& mode) { aiModeChanged(mode); });
  subscribe<TTSMode>(ttsMode, [this](const TTSMode& mode) { ttsModeChanged(mode); });
  subscribe<STTMode>(sttMode, [this](const STTMode& mode) { sttModeChanged(mode); });
  subscribe<bool>(isRareEnabled, [this](const bool& enabled) { rareChanged(enabled); });
  subscribePlain(isEnglishAutoSplitEnabled, Keys::isEnglishAutoSplitEnabled, flagValue);
  subscribe<bool>(isEnglishAutoCapitalizationEnabled,
                  [this](const bool& enabled) { englishAutoCapitalizationChanged(enabled); });
  subscribePlain(isEnglishSpaceInsertionEnabled, Keys::isEnglishSpaceInsertionEnabled, flagValue);
  subscribe<DoublePinyinScheme>(doublePinyinScheme,
                                [this](const DoublePinyinScheme& scheme) { doublePinyinSchemeChanged(scheme); });
  // The template argument is written out because Stored cannot be deduced from the bare name of a
  // function template.
  subscribePlain(dualCandidateOutputMode, Keys::dualCandidateOutputMode, rawIntegerValue<DualCandidateOutputMode>);
  subscribePlain(candidateFontSize, Keys::candidateFontSize, rawIntegerValue<CandidateFontSize>);
  subscribePlain(candidateBarOrientation, Keys::candidateBarOrientation, rawIntegerValue<CandidateBarOrientation>);
  subscribePlain(appLanguage, Keys::appLanguage, rawTextValue<AppLanguage>);
  subscribePlain(chineseOutputMode, Keys::chineseOutputMode,
                 [](const ChineseOutputMode& mode) { return PropertyValue(static_cast<std::int64_t>(mode)); });
  subscribeShortcut(translationShortcut, Keys::translationShortcut);
  subscribeShortcut(tabToggleShortcut, Keys::tabToggleShortcut);
  subscribeShortcut(aiPolishShortcut, Keys::aiPolishShortcut);
  subscribeShortcut(voiceOptimizeShortcut, Keys::voiceOptimizeShortcut);
  subscribeShortcut(voiceInputShortcut, Keys::voiceInputShortcut);
  subscribePlain(currentMode, Keys::currentMode, rawTextValue<InputMode>);
  // The only subscription that skips the current value: constructing a model
  // never starts a sync.
  subscribe<bool>(isCloudSyncEnabled, [this, skipped = false](const bool& enabled) mutable {
    // The first call returns before cloudSyncChanged, so construction does not write this flag to
    // the storage either.
    if (!std::exchange(skipped, true)) return;
    cloudSyncChanged(enabled);
  });
}

void KeyboardSettingsStore::wubiChanged(bool enabled) {
  if (isReloading_) return;
  // Stored first, so that the announcements made by the two properties below already find Wubi on.
  // The chain ends there, since cangjieOrSuchengChanged touches Wubi only when its own method is
  // turned on.
  storage().set(Keys::isWubiEnabled, PropertyValue(enabled));
  if (enabled) {
    // Through the properties, so their own handlers write and announce first.
    if (*isCangjieEnabled) isCangjieEnabled = false;
    if (*isSuchengEnabled) isSuchengEnabled = false;
  }
  // Unlike the settings announcement, this notification is not held back during construction.
  services_.center->post(std::string(kInputMethodDidChange));
  notifySettingsChanged();
}

void KeyboardSettingsStore::cangjieOrSuchengChanged(std::string_view key, bool enabled) {
  if (isReloading_) return;
  // Cangjie and Sucheng may be on together; each excludes only Wubi.
  if (enabled) isWubiEnabled = false;
  // With Wubi on, turning Cangjie on first runs wubiChanged(false), which stores and announces
  // that. Only then is this key written, so this path does not leave both stored as on in between.
  storage().set(key, PropertyValue(enabled));
  services_.center->post(std::string(kInputMethodDidChange));
  notifySettingsChanged();
}

void KeyboardSettingsStore::rareChanged(bool enabled) {
  if (isReloading_) return;
  storage().set(Keys::isRareEnabled, PropertyValue(enabled));
  // This setting excludes no other method, yet listeners are told of it in the same way as of the
  // shape codes.
  services_.center->post(std::string(kInputMethodDidChange));
  notifySettingsChanged();
}

// The mode is kept as two switches, system and custom: system mode gives true and false, custom
// mode false and true, and any other mode false for both.
void KeyboardSettingsStore::translationModeChanged(TranslationMode mode) {
  if (isReloading_) return;
  // Written directly, because the assignment to the property below is muted and stores nothing.
  storage().set(Keys::isSystemTranslationEnabled, PropertyValue(mode == TranslationMode::system));
  // A choice made on a page shows at once on its switch, without a second
  // announcement; at construction the property keeps the loaded value.
  if (!isConstructing_) assignQuietly([this, mode] { isSystemTranslationEnabled = mode == TranslationMode::system; });
  setTranslationCustomAPIEnabled(storage(), mode == TranslationMode::custom);
  // assignQuietly has restored isReloading_ by now, so this single announcement goes out.
  notifySettingsChanged();
}

void KeyboardSettingsStore::aiModeChanged(AIMode mode) {
  if (isReloading_) return;
  // Any mode but local is stored as false, so this key alone cannot tell the other modes apart.
  storage().set(Keys::localLLMUseForAI, PropertyValue(mode == AIMode::local));
  notifySettingsChanged();
}

void KeyboardSettingsStore::ttsModeChanged(TTSMode mode) {
  if (isReloading_) return;
  storage().set(Keys::kokoroEnabled, PropertyValue(mode == TTSMode::local));
  const bool custom = mode == TTSMode::custom;
  // Local mode gives true for the key above and false here, custom mode the reverse. The switch is
  // written only when it differs from the mode.
  if (ttsCustomAPIEnabled(storage()) != custom) setTTSCustomAPIEnabled(storage(), custom);
  notifySettingsChanged();
}

void KeyboardSettingsStore::sttModeChanged(STTMode mode) {
  if (isReloading_) return;
  const bool custom = mode == STTMode::custom;
  // Only the custom switch is stored here, so a change between two modes that are not custom
  // writes nothing and is just announced.
  if (speechCustomAPIEnabled(storage()) != custom) setSpeechCustomAPIEnabled(storage(), custom);
  notifySettingsChanged();
}

void KeyboardSettingsStore::englishAutoCapitalizationChanged(bool enabled) {
  if (isReloading_) return;
  storage().set(Keys::isEnglishAutoCapitalizationEnabled, PropertyValue(enabled));
  updateEnglishAutoCapitalization(enabled);
  notifySettingsChanged();
}

void KeyboardSettingsStore::doublePinyinSchemeChanged(DoublePinyinScheme scheme) {
  if (isReloading_) return;
  storage().set(Keys::doublePinyinScheme, PropertyValue(std::string(rawValue(scheme))));
  // The scheme travels with the notification, so its listeners need not read the storage; it is
  // sent after the write for those that do.
  services_.center->post(std::string(kDoublePinyinSchemeDidChange), scheme);
  notifySettingsChanged();
}

void KeyboardSettingsStore::cloudSyncChanged(bool enabled) {
  if (isReloading_) return;
  // Stored before the sync starts, so a trigger that reads the defaults finds the flag on. If a
  // sync is already running or no trigger is set, startCloudSync just returns and the setting
  // stays on.
  storage().set(Keys::isCloudSyncEnabled, PropertyValue(enabled));
  // Turning sync off stops nothing that runs.
  if (enabled) startCloudSync(true);
  notifySettingsChanged();
}

}  // namespace mivela
