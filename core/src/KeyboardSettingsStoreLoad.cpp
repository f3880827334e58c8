// Loading the settings into the model, at construction and on reload.

#include <utility>

#include "mivela/core/KeyboardSettingsValues.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

// Neither stores nor announces anything in its two uses: the constructor calls it before the
// handlers exist, and reload calls it while isReloading_ is set. Called elsewhere, these lines
// would trigger the handlers, and turning Wubi on would clear Cangjie and Sucheng. isSyncing is
// left alone, because it describes a sync started by this model and not a stored setting.
void KeyboardSettingsStore::assign(const KeyboardSettingsValues& v) {
  isAutoCorrectEnabled = v.isAutoCorrectEnabled;
  isKeyboardCorrectEnabled = v.isKeyboardCorrectEnabled;
  isDoublePinyinEnabled = v.isDoublePinyinEnabled;
  isAutoSuggestionEnabled = v.isAutoSuggestionEnabled;
  isSelectionRecordEnabled = v.isSelectionRecordEnabled;
  isReturnRecordFullTextEnabled = v.isReturnRecordFullTextEnabled;
  isSelectionFrequencyEnabled = v.isSelectionFrequencyEnabled;
  isEnglishLookupEnabled = v.isEnglishLookupEnabled;
  isEnglishFuzzyLookupEnabled = v.isEnglishFuzzyLookupEnabled;
  isEnglishPrefixLookupEnabled = v.isEnglishPrefixLookupEnabled;
  isSecondaryEnglishLookupEnabled = v.isSecondaryEnglishLookupEnabled;
  isChineseLookupEnabled = v.isChineseLookupEnabled;
  isAIQuickPinyinEnabled = v.isAIQuickPinyinEnabled;
  isEmojiEnabled = v.isEmojiEnabled;
  isSymbolsEnabled = v.isSymbolsEnabled;
  isAutoSplitEnabled = v.isAutoSplitEnabled;
  isCangjieEnabled = v.isCangjieEnabled;
  isWubiEnabled = v.isWubiEnabled;
  isSuchengEnabled = v.isSuchengEnabled;
  isRareEnabled = v.isRareEnabled;
  isEnglishAutoSplitEnabled = v.isEnglishAutoSplitEnabled;
  isEnglishAutoCapitalizationEnabled = v.isEnglishAutoCapitalizationEnabled;
  isEnglishSpaceInsertionEnabled = v.isEnglishSpaceInsertionEnabled;
  doublePinyinScheme = v.doublePinyinScheme;
  speakOnSelectionEnabled = v.speakOnSelectionEnabled;
  speechRateMultiplier = v.speechRateMultiplier;
  isSimultaneousInterpretationEnabled = v.isSimultaneousInterpretationEnabled;
  voiceRetentionTime = v.voiceRetentionTime;
  voiceInputLanguage = v.voiceInputLanguage;
  isSystemTranslationEnabled = v.isSystemTranslationEnabled;
  translationTargetLanguage = v.translationTargetLanguage;
  isDirectReplaceTranslationEnabled = v.isDirectReplaceTranslationEnabled;
  isAutoTranslationEnabled = v.isAutoTranslationEnabled;
  isAutoGrammarEnabled = v.isAutoGrammarEnabled;
  isAISupplementTranslationEnabled = v.isAISupplementTranslationEnabled;
  translationMode = v.translationMode;
  aiMode = v.aiMode;
  ttsMode = v.ttsMode;
  sttMode = v.sttMode;
  dualCandidateOutputMode = v.dualCandidateOutputMode;
  candidateFontSize = v.candidateFontSize;
  candidateBarOrientation = v.candidateBarOrientation;
  appLanguage = v.appLanguage;
  chineseOutputMode = v.chineseOutputMode;
  // An empty optional leaves the property as it is: the default at construction, the value in
  // memory on a reload.
  if (v.currentMode) currentMode = *v.currentMode;
  if (v.translationShortcut) translationShortcut = *v.translationShortcut;
  if (v.tabToggleShortcut) tabToggleShortcut = *v.tabToggleShortcut;
  if (v.aiPolishShortcut) aiPolishShortcut = *v.aiPolishShortcut;
  if (v.voiceOptimizeShortcut) voiceOptimizeShortcut = *v.voiceOptimizeShortcut;
  if (v.voiceInputShortcut) voiceInputShortcut = *v.voiceInputShortcut;
  // On a reload cloudSyncChanged returns early, so sync switched on by the other program starts
  // none here.
  isCloudSyncEnabled = v.isCloudSyncEnabled;
  lastSyncTimestamp = v.lastSyncTimestamp;
}

// Covers just what happens before `assignments` returns; an assignment it postpones would be
// stored and announced as usual.
void KeyboardSettingsStore::assignQuietly(const std::function<void()>& assignments) {
  // Every property assigned writes its value back through its plain handler,
  // but nothing is announced and no side effect runs while this is set.
  struct Quiet {
    bool& flag;
    // Restoring the earlier value, and not plain false, keeps an outer quiet call quiet after an
    // inner one ends.
    const bool before;
    explicit Quiet(bool& f) : flag(f), before(f) { flag = true; }
    // As a destructor this also runs when `assignments` throws, so the model cannot stay muted.
    ~Quiet() { flag = before; }
  } quiet(isReloading_);
  assignments();
}

void KeyboardSettingsStore::reload() {
  assignQuietly([this] {
    // Brings in what the other program has written before the values are read.
    storage().synchronize();
    assign(KeyboardSettingsValues::read(storage()));
    // Called by hand because the property's handler, which otherwise tells the observer, returns
    // early during a reload.
    updateEnglishAutoCapitalization(*isEnglishAutoCapitalizationEnabled);
  });
}

// Refreshes just these three modes; other properties, aiMode among them, keep their values in
// memory. Being quiet, it does not rewrite the provider switches. Unlike reload, it does not
// synchronize the storage first.
void KeyboardSettingsStore::reloadEngineModes() {
  assignQuietly([this] {
    const KeyboardSettingsValues values = KeyboardSettingsValues::read(storage());
    translationMode = values.translationMode;
    ttsMode = values.ttsMode;
    sttMode = values.sttMode;
  });
}

}  // namespace mivela
