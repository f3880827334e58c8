// Loading the settings into the model, at construction and on reload.

#include <utility>

#include "mivela/core/KeyboardSettingsValues.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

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
  if (v.currentMode) currentMode = *v.currentMode;
  if (v.translationShortcut) translationShortcut = *v.translationShortcut;
  if (v.tabToggleShortcut) tabToggleShortcut = *v.tabToggleShortcut;
  if (v.aiPolishShortcut) aiPolishShortcut = *v.aiPolishShortcut;
  if (v.voiceOptimizeShortcut) voiceOptimizeShortcut = *v.voiceOptimizeShortcut;
  if (v.voiceInputShortcut) voiceInputShortcut = *v.voiceInputShortcut;
  isCloudSyncEnabled = v.isCloudSyncEnabled;
  lastSyncTimestamp = v.lastSyncTimestamp;
}

void KeyboardSettingsStore::reload() {
  // Every property is assigned, so plain handlers write the same values back,
  // but nothing is announced and no side effect runs while this is set.
  struct Quiet {
    bool& flag;
    explicit Quiet(bool& f) : flag(f) { flag = true; }
    ~Quiet() { flag = false; }
  } quiet(isReloading_);
  storage().synchronize();
  assign(KeyboardSettingsValues::read(storage()));
  updateEnglishAutoCapitalization(*isEnglishAutoCapitalizationEnabled);
}

}  // namespace mivela
