#pragma once
// The keyboard's settings model: the published settings that both programs
// share through the defaults suite. Every assignment is written at once and,
// outside a reload, announced in this process and to the other program;
// reload() takes the other program's changes quietly. Main thread only; each
// program's root builds one, and the host window builds a second instance.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/AIMode.h"
#include "mivela/core/AppLanguage.h"
#include "mivela/core/CandidateBarOrientation.h"
#include "mivela/core/CandidateFontSize.h"
#include "mivela/core/CloudSyncTrigger.h"
#include "mivela/core/DualCandidateOutputMode.h"
#include "mivela/core/InputMode.h"
#include "mivela/core/KeyShortcut.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/core/STTMode.h"
#include "mivela/core/TTSMode.h"
#include "mivela/core/TranslationMode.h"
#include "mivela/pinyin/DoublePinyinScheme.h"
#include "mivela/platform/Cancellable.h"
#include "mivela/platform/Published.h"

namespace mivela {

class DarwinNotificationHelper;
class MainQueue;
class NotificationCenter;
class UserDefaults;
struct KeyboardSettingsValues;

// Simplified or traditional output; defined with the lexicon lookups that
// choose the column by it (mivela/lexicon/ChineseOutputMode.h). Its values
// are the stored integers: 0 simplified, 1 traditional.
enum class ChineseOutputMode;

// What the model works with. The defaults, both centers and the main queue
// are required and must outlive the model (the main queue also every sync it
// starts).
struct KeyboardSettingsStoreServices {
  std::shared_ptr<UserDefaults> defaults = nullptr;
  // Receives "keyboardSettingsDidChange", "inputMethodDidChange" and
  // "doublePinyinSchemeDidChange".
  NotificationCenter* center = nullptr;
  // Carries "com.mivela.keyboard.settings_changed" to the other program.
  DarwinNotificationHelper* darwin = nullptr;
  // Where the end of a cloud sync runs.
  MainQueue* mainQueue = nullptr;
  // Null: the cloud-sync setting is kept but starts no sync.
  std::shared_ptr<CloudSyncTrigger> cloudSync = nullptr;
  // The English segmenter's auto-capitalisation flag; see
  // setEnglishAutoCapitalizationObserver.
  std::function<void(bool)> englishAutoCapitalizationObserver = nullptr;
};

class KeyboardSettingsStore {
 public:
  static constexpr std::string_view kSettingsDidChange = "keyboardSettingsDidChange";
  static constexpr std::string_view kInputMethodDidChange = "inputMethodDidChange";
  // Its object is the new DoublePinyinScheme.
  static constexpr std::string_view kDoublePinyinSchemeDidChange = "doublePinyinSchemeDidChange";
  // Observed by the candidate engine; this model never posts it.
  static constexpr std::string_view kDoublePinyinModeChanged = "doublePinyinModeChanged";

  // Reads every setting (`defaultMode` when no usable input mode is stored),
  // then writes each back and announces that once.
  KeyboardSettingsStore(InputMode defaultMode, KeyboardSettingsStoreServices services);
  ~KeyboardSettingsStore();
  KeyboardSettingsStore(const KeyboardSettingsStore&) = delete;
  KeyboardSettingsStore& operator=(const KeyboardSettingsStore&) = delete;

  // The settings, in declaration order. Assign to change one; subscribe to
  // watch one (the current value at once, then each new value just before
  // the property holds it).
  Published<bool> isAutoCorrectEnabled;
  Published<bool> isKeyboardCorrectEnabled;
  Published<bool> isDoublePinyinEnabled;
  Published<bool> isAutoSuggestionEnabled;
  Published<bool> isSelectionRecordEnabled;
  Published<bool> isReturnRecordFullTextEnabled;
  Published<bool> isSelectionFrequencyEnabled;
  Published<bool> isEnglishLookupEnabled;
  Published<bool> isEnglishFuzzyLookupEnabled;
  Published<bool> isEnglishPrefixLookupEnabled;
  Published<bool> isSecondaryEnglishLookupEnabled;
  Published<bool> isChineseLookupEnabled;
  Published<bool> isAIQuickPinyinEnabled;
  Published<bool> isEmojiEnabled;
  Published<bool> isSymbolsEnabled;
  Published<bool> isAutoSplitEnabled;
  Published<bool> isCangjieEnabled;  // Cangjie, Sucheng: each turns Wubi off
  Published<bool> isWubiEnabled;     // turns Cangjie and Sucheng off
  Published<bool> isSuchengEnabled;
  Published<bool> isRareEnabled;
  Published<bool> isEnglishAutoSplitEnabled;
  Published<bool> isEnglishAutoCapitalizationEnabled;
  Published<bool> isEnglishSpaceInsertionEnabled;
  Published<DoublePinyinScheme> doublePinyinScheme;
  Published<bool> speakOnSelectionEnabled;
  Published<double> speechRateMultiplier;  // stored as a 32-bit float, unclamped
  Published<bool> isSimultaneousInterpretationEnabled;
  Published<double> voiceRetentionTime;  // seconds; 0 or less: never stop
  Published<std::string> voiceInputLanguage;
  // Also written by translationMode, which does not assign this property.
  Published<bool> isSystemTranslationEnabled;
  Published<std::string> translationTargetLanguage;  // "auto": no fixed target
  Published<bool> isDirectReplaceTranslationEnabled;
  Published<bool> isAutoTranslationEnabled;
  Published<bool> isAutoGrammarEnabled;
  Published<bool> isAISupplementTranslationEnabled;
  // Derived from the provider configurations and flags; assigning one
  // switches the engine there.
  Published<TranslationMode> translationMode;
  Published<AIMode> aiMode;
  Published<TTSMode> ttsMode;
  Published<STTMode> sttMode;
  Published<DualCandidateOutputMode> dualCandidateOutputMode;
  Published<CandidateFontSize> candidateFontSize;
  Published<CandidateBarOrientation> candidateBarOrientation;
  Published<AppLanguage> appLanguage;
  Published<ChineseOutputMode> chineseOutputMode;
  Published<InputMode> currentMode;
  Published<KeyShortcut> translationShortcut;
  Published<KeyShortcut> tabToggleShortcut;
  Published<KeyShortcut> aiPolishShortcut;
  Published<KeyShortcut> voiceOptimizeShortcut;
  Published<KeyShortcut> voiceInputShortcut;
  Published<bool> isCloudSyncEnabled;  // turning it on starts a forced sync
  Published<bool> isSyncing;           // a sync started here runs; never stored
  // Seconds since 1970 of the last completed sync, 0 for never; read only.
  Published<std::int64_t> lastSyncTimestamp;

  // Unless reloading: posts "keyboardSettingsDidChange", synchronizes the
  // defaults and posts "com.mivela.keyboard.settings_changed" to the other
  // program.
  void notifySettingsChanged();

  // Reads every setting again and assigns it, writing, announcing and
  // running nothing else: the settings broadcast relay calls it after the
  // other program announced a change. A shortcut that is not stored or does not
  // decode, and an input mode that is not stored or unknown, keep their
  // current values.
  void reload();

  // Reads the engine choices that the stored provider configurations decide
  // (translationMode, ttsMode, sttMode) again and assigns them the same
  // quiet way: a provider editor calls it after saving its configuration.
  void reloadEngineModes();

  // Starts one sync through the trigger unless one started here still runs
  // or there is no trigger. isSyncing holds until the sync's completion has
  // run on the main queue, which then re-reads lastSyncTimestamp.
  void startCloudSync(bool force);
  void setCloudSyncTrigger(std::shared_ptr<CloudSyncTrigger> trigger);

  // The English segmenter registers here: `observer` receives
  // isEnglishAutoCapitalizationEnabled at once, on every change and at the
  // end of every reload. Null removes it.
  void setEnglishAutoCapitalizationObserver(std::function<void(bool)> observer);

  // Calls `callback` just before any setting changes (each assignment,
  // including those of a reload), for views that redraw.
  [[nodiscard]] Cancellable observeChanges(std::function<void()> callback);

  bool isReloading() const { return isReloading_; }
  InputMode defaultMode() const { return defaultMode_; }

 private:
  UserDefaults& storage() const { return *services_.defaults; }

  // Assigns the values read from the defaults to the properties. Shortcuts
  // and the input mode that could not be read keep their current values.
  void assign(const KeyboardSettingsValues& values);
  // Runs `assignments` with the model reloading: plain handlers write the
  // assigned values back, nothing is announced and no side effect runs.
  void assignQuietly(const std::function<void()>& assignments);
  void subscribePersistence();
  // Tells the English segmenter the flag.
  void updateEnglishAutoCapitalization(bool enabled);

  template <typename T>
  void subscribe(Published<T>& property, std::function<void(const T&)> handler);
  template <typename T, typename Stored>
  void subscribePlain(Published<T>& property, std::string_view key, Stored stored);
  void subscribeShortcut(Published<KeyShortcut>& property, std::string_view key);

  // Guarded handlers; they do nothing while reloading.
  void wubiChanged(bool enabled);
  void cangjieOrSuchengChanged(std::string_view key, bool enabled);
  void rareChanged(bool enabled);
  void translationModeChanged(TranslationMode mode);
  void aiModeChanged(AIMode mode);
  void ttsModeChanged(TTSMode mode);
  void sttModeChanged(STTMode mode);
  void englishAutoCapitalizationChanged(bool enabled);
  void doublePinyinSchemeChanged(DoublePinyinScheme scheme);
  void cloudSyncChanged(bool enabled);

  const InputMode defaultMode_;
  KeyboardSettingsStoreServices services_;
  // The persisting subscriptions; declared after the properties, so they end
  // before the properties do.
  std::vector<Cancellable> cancellables_;
  bool isReloading_ = false;
  // Construction announces its write-back once, at its end.
  bool isConstructing_ = true;
  bool announcementDeferred_ = false;
  // Held by the model only; a sync completion that finds it gone does nothing.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace mivela
