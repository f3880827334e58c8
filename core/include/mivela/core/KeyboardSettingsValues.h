#pragma once
// Every setting of the keyboard settings model as read from the defaults
// suite by its read rule, in one pass, and the four engine modes derived from
// the provider configurations. The one reader of these keys and their
// defaults: the model's construction and reload use it, and so does the
// composition engine's settings snapshot, so the two never disagree on a
// default. Reads only; any thread that may read the suite.

#include <cstdint>
#include <optional>
#include <string>

#include "mivela/core/KeyboardSettingsStore.h"

namespace mivela {

struct KeyboardSettingsValues {
  bool isAutoCorrectEnabled = true;
  bool isKeyboardCorrectEnabled = true;
  bool isDoublePinyinEnabled = false;
  bool isAutoSuggestionEnabled = false;
  bool isSelectionRecordEnabled = true;
  bool isReturnRecordFullTextEnabled = false;
  bool isSelectionFrequencyEnabled = true;
  bool isEnglishLookupEnabled = true;
  bool isEnglishFuzzyLookupEnabled = true;
  bool isEnglishPrefixLookupEnabled = true;
  bool isSecondaryEnglishLookupEnabled = false;
  bool isChineseLookupEnabled = true;
  bool isAIQuickPinyinEnabled = false;
  bool isEmojiEnabled = true;
  bool isSymbolsEnabled = true;
  bool isAutoSplitEnabled = true;
  bool isCangjieEnabled = false;
  bool isWubiEnabled = false;
  bool isSuchengEnabled = false;
  bool isRareEnabled = false;
  bool isEnglishAutoSplitEnabled = true;
  bool isEnglishAutoCapitalizationEnabled = true;
  bool isEnglishSpaceInsertionEnabled = true;
  DoublePinyinScheme doublePinyinScheme = DoublePinyinScheme::flypy;
  bool speakOnSelectionEnabled = true;
  double speechRateMultiplier = 1.0;
  bool isSimultaneousInterpretationEnabled = false;
  double voiceRetentionTime = 10.0;
  std::string voiceInputLanguage = "zh_CN";
  bool isSystemTranslationEnabled = true;
  std::string translationTargetLanguage = "auto";
  bool isDirectReplaceTranslationEnabled = false;
  bool isAutoTranslationEnabled = true;
  bool isAutoGrammarEnabled = true;
  bool isAISupplementTranslationEnabled = false;
  TranslationMode translationMode = TranslationMode::system;
  AIMode aiMode = AIMode::custom;
  TTSMode ttsMode = TTSMode::system;
  STTMode sttMode = STTMode::system;
  DualCandidateOutputMode dualCandidateOutputMode = DualCandidateOutputMode::default_;
  CandidateFontSize candidateFontSize = CandidateFontSize::small;
  CandidateBarOrientation candidateBarOrientation = CandidateBarOrientation::horizontal;
  AppLanguage appLanguage = AppLanguage::simplifiedChinese;
  ChineseOutputMode chineseOutputMode = static_cast<ChineseOutputMode>(0);
  // Nothing when "selectedInputMode" holds neither mode's raw value.
  std::optional<InputMode> currentMode = std::nullopt;
  // Nothing when the data is absent or does not decode.
  std::optional<KeyShortcut> translationShortcut = std::nullopt;
  std::optional<KeyShortcut> tabToggleShortcut = std::nullopt;
  std::optional<KeyShortcut> aiPolishShortcut = std::nullopt;
  std::optional<KeyShortcut> voiceOptimizeShortcut = std::nullopt;
  std::optional<KeyShortcut> voiceInputShortcut = std::nullopt;
  bool isCloudSyncEnabled = false;
  std::int64_t lastSyncTimestamp = 0;

  // Never fails: an absent, mistyped or unknown value falls back by its rule.
  static KeyboardSettingsValues read(const UserDefaults& defaults);
};

}  // namespace mivela
