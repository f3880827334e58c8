/*
 * Holds the settings as observable properties, loads them from the defaults, and tells this
 * program and another one when they change. The constructor sets defaults, overlays the stored
 * values and only then subscribes the handlers that write later assignments back and end in
 * notifySettingsChanged. isConstructing_ delays that announcement and isReloading_ suppresses it.
 * Cloud sync runs through a replaceable trigger, and its end is applied on the main queue.
 */
#include "mivela/core/KeyboardSettingsStore.h"

#include <utility>

#include "mivela/core/KeyboardSettingsValues.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

constexpr std::string_view kTag = "[KeyboardSettingsStore]";

// Calls `visit` with every published setting, in declaration order.
template <typename Visit>
void forEachProperty(KeyboardSettingsStore& s, Visit&& visit) {
  // A setting left out of this list would not be reported by observeChanges. isSyncing and
  // lastSyncTimestamp are in it, so a sync counts as a change there although neither has a handler
  // that stores it.
  visit(s.isAutoCorrectEnabled); visit(s.isKeyboardCorrectEnabled); visit(s.isDoublePinyinEnabled);
  visit(s.isAutoSuggestionEnabled); visit(s.isSelectionRecordEnabled); visit(s.isReturnRecordFullTextEnabled);
  visit(s.isSelectionFrequencyEnabled); visit(s.isEnglishLookupEnabled); visit(s.isEnglishFuzzyLookupEnabled);
  visit(s.isEnglishPrefixLookupEnabled); visit(s.isSecondaryEnglishLookupEnabled); visit(s.isChineseLookupEnabled);
  visit(s.isAIQuickPinyinEnabled); visit(s.isEmojiEnabled); visit(s.isSymbolsEnabled); visit(s.isAutoSplitEnabled);
  visit(s.isCangjieEnabled); visit(s.isWubiEnabled); visit(s.isSuchengEnabled); visit(s.isRareEnabled);
  visit(s.isEnglishAutoSplitEnabled); visit(s.isEnglishAutoCapitalizationEnabled);
  visit(s.isEnglishSpaceInsertionEnabled); visit(s.doublePinyinScheme); visit(s.speakOnSelectionEnabled);
  visit(s.speechRateMultiplier); visit(s.isSimultaneousInterpretationEnabled); visit(s.voiceRetentionTime);
  visit(s.voiceInputLanguage); visit(s.isSystemTranslationEnabled); visit(s.translationTargetLanguage);
  visit(s.isDirectReplaceTranslationEnabled); visit(s.isAutoTranslationEnabled); visit(s.isAutoGrammarEnabled);
  visit(s.isAISupplementTranslationEnabled); visit(s.translationMode); visit(s.aiMode); visit(s.ttsMode);
  visit(s.sttMode); visit(s.dualCandidateOutputMode); visit(s.candidateFontSize); visit(s.candidateBarOrientation);
  visit(s.appLanguage); visit(s.chineseOutputMode); visit(s.currentMode); visit(s.translationShortcut);
  visit(s.tabToggleShortcut); visit(s.aiPolishShortcut); visit(s.voiceOptimizeShortcut);
  visit(s.voiceInputShortcut); visit(s.isCloudSyncEnabled); visit(s.isSyncing); visit(s.lastSyncTimestamp);
}

}  // namespace

KeyboardSettingsStore::KeyboardSettingsStore(InputMode defaultMode, KeyboardSettingsStoreServices services)
    : defaultMode_(defaultMode), services_(std::move(services)) {
  // No subscription exists yet, so these assignments only set the values.
  currentMode = defaultMode_;
  // assign overwrites a shortcut only when one was read, so the defaults must be in place before
  // it.
  translationShortcut = KeyShortcut::defaultTranslation();
  tabToggleShortcut = KeyShortcut::defaultTabToggle();
  aiPolishShortcut = KeyShortcut::defaultAIPolish();
  voiceOptimizeShortcut = KeyShortcut::defaultVoiceOptimize();
  voiceInputShortcut = KeyShortcut::defaultVoiceInput();
  assign(KeyboardSettingsValues::read(storage()));

  // Each subscription writes its setting back at once; the other program
  // hears of all of that once, below.
  subscribePersistence();
  // Must come before the call below, which would otherwise only defer the announcement again.
  isConstructing_ = false;
  if (std::exchange(announcementDeferred_, false)) notifySettingsChanged();
}

KeyboardSettingsStore::~KeyboardSettingsStore() = default;

void KeyboardSettingsStore::notifySettingsChanged() {
  if (isReloading_) return;
  if (isConstructing_) {
    announcementDeferred_ = true;
    return;
  }
  services_.center->post(std::string(kSettingsDidChange));
  // The other program reads the defaults when the notification arrives.
  storage().synchronize();
  services_.darwin->post(DarwinNotificationHelper::kSettingsChanged);
}

void KeyboardSettingsStore::startCloudSync(bool force) {
  if (*isSyncing) return;
  // The local copy keeps the trigger alive through the call to sync, even if setCloudSyncTrigger
  // replaces it meanwhile.
  const std::shared_ptr<CloudSyncTrigger> trigger = services_.cloudSync;
  if (!trigger) {
    // Without a trigger nothing would ever end the sync and clear isSyncing.
    logLine(std::string(kTag) + " No cloud sync in this process; none started.");
    return;
  }
  // Turns further calls away until the completion clears it, so a trigger must call back even when
  // its sync fails; otherwise no later sync would start.
  isSyncing = true;
  // The completion may arrive after the model is gone. It therefore touches only the captured
  // queue, and the posted block checks `alive` before it uses `this`.
  std::weak_ptr<int> alive = lifetime_;
  MainQueue* mainQueue = services_.mainQueue;
  trigger->sync(force, [this, alive, mainQueue] {
    mainQueue->post([this, alive] {
      if (alive.expired()) return;
      isSyncing = false;
      lastSyncTimestamp = storage().integerForKey(KeyboardSettingsKeys::lastSyncTimestamp);
    });
  });
}

void KeyboardSettingsStore::setCloudSyncTrigger(std::shared_ptr<CloudSyncTrigger> trigger) {
  services_.cloudSync = std::move(trigger);
}

void KeyboardSettingsStore::setEnglishAutoCapitalizationObserver(std::function<void(bool)> observer) {
  services_.englishAutoCapitalizationObserver = std::move(observer);
  // The new observer hears the current value at once, since the handler that ran at construction
  // could not reach it.
  updateEnglishAutoCapitalization(*isEnglishAutoCapitalizationEnabled);
}

void KeyboardSettingsStore::updateEnglishAutoCapitalization(bool enabled) {
  if (services_.englishAutoCapitalizationObserver) services_.englishAutoCapitalizationObserver(enabled);
}

Cancellable KeyboardSettingsStore::observeChanges(std::function<void()> callback) {
  // One callback is shared by the subscriptions of all the listed properties and runs once for
  // each change they report. isReloading_ is not consulted here, so a reload, though not
  // announced, can call it many times.
  auto shared = std::make_shared<std::function<void()>>(std::move(callback));
  auto subscriptions = std::make_shared<std::vector<Cancellable>>();
  forEachProperty(*this, [&](auto& property) {
    using Value = typename std::decay_t<decltype(property.get())>;
    // A subscription hears the current value at once; that is no change.
    subscriptions->push_back(property.subscribe([shared, heard = false](const Value&) mutable {
      // `heard` belongs to one subscription: its first call only sets the flag, and later ones
      // reach the callback.
      if (std::exchange(heard, true)) (*shared)();
    }));
  });
  // Clearing the list drops the handles it holds and so ends all the subscriptions together.
  return Cancellable([subscriptions] { subscriptions->clear(); });
}

}  // namespace mivela
