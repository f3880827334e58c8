/*
 * Fixes the persisted name of each keyboard setting in one place, so that code writing a value and
 * code reading it meet at the same string. The literals are the stored format, while the
 * identifiers matter only to the compiler. An identifier can therefore be renamed freely, but a
 * changed literal leaves a value saved earlier under the old name, and the setting then reads as
 * absent.
 */
#pragma once
// The shared-defaults keys of the keyboard settings, named after the settings
// model's properties (several keys differ from their property's name), with
// the keys of other components that the model reads or writes. Constants;
// any thread.

#include <string_view>

namespace mivela {

// Has static members only, so it serves as a named scope and needs no instance. The views refer to
// string literals, which last as long as the program, so a key can be kept or passed on without a
// copy.
struct KeyboardSettingsKeys {
  static constexpr std::string_view isAutoCorrectEnabled = "isAutoCorrectEnabled";
  static constexpr std::string_view isKeyboardCorrectEnabled = "isKeyboardCorrectEnabled";
  static constexpr std::string_view isDoublePinyinEnabled = "isDoublePinyinEnabled";
  static constexpr std::string_view isAutoSuggestionEnabled = "isAutoSuggestionEnabled";
  static constexpr std::string_view isSelectionRecordEnabled = "isSelectionRecordEnabled";
  static constexpr std::string_view isReturnRecordFullTextEnabled = "isReturnRecordFullTextEnabled";
  static constexpr std::string_view isSelectionFrequencyEnabled = "isSelectionFrequencyEnabled";
  static constexpr std::string_view isEnglishLookupEnabled = "isEnglishLookupEnabled";
  static constexpr std::string_view isEnglishFuzzyLookupEnabled = "isEnglishFuzzyLookupEnabled";
  static constexpr std::string_view isEnglishPrefixLookupEnabled = "isEnglishPrefixLookupEnabled";
  static constexpr std::string_view isSecondaryEnglishLookupEnabled = "isSecondaryEnglishLookupEnabled";
  static constexpr std::string_view isChineseLookupEnabled = "isChineseLookupEnabled";
  static constexpr std::string_view isAIQuickPinyinEnabled = "isAIQuickPinyinEnabled";
  static constexpr std::string_view isEmojiEnabled = "isEmojiEnabled";
  static constexpr std::string_view isSymbolsEnabled = "isSymbolsEnabled";
  static constexpr std::string_view isAutoSplitEnabled = "isAutoSplitEnabled";
  static constexpr std::string_view isCangjieEnabled = "isCangjieEnabled";
  static constexpr std::string_view isWubiEnabled = "isWubiEnabled";
  static constexpr std::string_view isSuchengEnabled = "isSuchengEnabled";
  static constexpr std::string_view isRareEnabled = "isRareEnabled";
  static constexpr std::string_view isEnglishAutoSplitEnabled = "isEnglishAutoSplitEnabled";
  static constexpr std::string_view isEnglishAutoCapitalizationEnabled = "isEnglishAutoCapitalizationEnabled";
  static constexpr std::string_view isEnglishSpaceInsertionEnabled = "isEnglishSpaceInsertionEnabled";
  static constexpr std::string_view doublePinyinScheme = "doublePinyinScheme";
  static constexpr std::string_view speakOnSelectionEnabled = "speakOnSelectionEnabled";
  static constexpr std::string_view speechRateMultiplier = "speechRateMultiplier";  // a 32-bit float
  // The stored text has no "is" prefix, so a lookup by the identifier's spelling would miss the
  // saved value.
  static constexpr std::string_view isSimultaneousInterpretationEnabled = "simultaneousInterpretationEnabled";
  static constexpr std::string_view voiceRetentionTime = "voiceRetentionTime";
  static constexpr std::string_view voiceInputLanguage = "voiceInputLanguage";
  static constexpr std::string_view isSystemTranslationEnabled = "isSystemTranslationEnabled";
  static constexpr std::string_view translationTargetLanguage = "translationTargetLanguage";
  static constexpr std::string_view isDirectReplaceTranslationEnabled = "directReplaceTranslationEnabled";
  static constexpr std::string_view isAutoTranslationEnabled = "autoTranslationEnabled";
  // Differs from its identifier twice: the text drops "is" and adds "Correction".
  static constexpr std::string_view isAutoGrammarEnabled = "autoGrammarCorrectionEnabled";
  static constexpr std::string_view isAISupplementTranslationEnabled = "isAISupplementTranslationEnabled";
  // Holds the integer from rawValue, 0 to 2. Another number, such as 3, converts back to nothing,
  // so a reader needs a fallback.
  static constexpr std::string_view dualCandidateOutputMode = "dualCandidateOutputMode";
  // Holds the case's raw value, not a point size: size14 is stored as 3 and size16 as 4, while a
  // stored 14 matches no case.
  static constexpr std::string_view candidateFontSize = "candidateFontSize";
  // A stored 0 means horizontal, so it is a real choice and not a sign of a missing value.
  static constexpr std::string_view candidateBarOrientation = "candidateBarOrientation";
  static constexpr std::string_view appLanguage = "appLanguage";
  static constexpr std::string_view chineseOutputMode = "chineseOutputMode";
  // Holds text, unlike the integer-backed choices above. The match is exact: "chinesePreview" is
  // recognised, "ChinesePreview" is not.
  static constexpr std::string_view currentMode = "selectedInputMode";
  // This key and the four after it each hold one KeyShortcut as JSON. Option with the grave
  // accent, for example, has keyCode 50 and modifiers 524288 (0x80000). Decoding fails if any of
  // the three fields is absent.
  static constexpr std::string_view translationShortcut = "translationShortcutData";
  static constexpr std::string_view tabToggleShortcut = "tabToggleShortcutData";
  static constexpr std::string_view aiPolishShortcut = "aiPolishShortcutData";
  static constexpr std::string_view voiceOptimizeShortcut = "voiceOptimizeShortcutData";
  static constexpr std::string_view voiceInputShortcut = "voiceInputShortcutData";
  static constexpr std::string_view isCloudSyncEnabled = "isCloudSyncEnabled";
  // Written by the cloud sync engine; the model only reads it.
  static constexpr std::string_view lastSyncTimestamp = "com.mivela.sync.lastSyncTimestamp";

  // Read by the candidate panels; not held by the model.
  static constexpr std::string_view candidateSpacing = "candidateSpacing";
  // The sources of the derived AI and speech-synthesis modes.
  static constexpr std::string_view localLLMUseForAI = "com.mivela.keyboard.localllm_use_for_ai";
  // The prefix is part of the key, so a bare "kokoroEnabled" would name a different entry.
  static constexpr std::string_view kokoroEnabled = "com.mivela.keyboard.kokoro_enabled";
};

}  // namespace mivela
