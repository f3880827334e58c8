// The settings model's read rules, its construction and its reload.

#include "mivela/core/KeyboardSettingsStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "KeyboardSettingsTestSupport.h"
#include "mivela/core/SpeechConfigStorage.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/core/TranslationConfigStorage.h"

namespace mivela {
namespace {

using Keys = KeyboardSettingsKeys;
// Both modes are built from the raw integers kept under chineseOutputMode, so the row that stores
// 1 can be compared with kTraditional directly, and the row that stores 2 shows an unknown number
// falling back to kSimplified.
constexpr auto kSimplified = static_cast<ChineseOutputMode>(0);
constexpr auto kTraditional = static_cast<ChineseOutputMode>(1);

// Wraps text as a data value rather than a string value. The difference matters to the read rules:
// the same shortcut JSON is decoded when stored as data and ignored when stored as text.
PropertyValue bytes(std::string_view text) { return PropertyValue(PropertyValue::Data(text.begin(), text.end())); }

// Adds an opt-in counter for cross-process notifications to the shared fixture. A test calls
// watchDarwin() at the point from which arrivals should count, acts, and then calls
// darwinArrivals() to pump the queue and read the total.
class KeyboardSettingsStoreTest : public test::KeyboardSettingsFixture {
 protected:
  // Pumps the main queue for a while and returns how many cross-process
  // "settings changed" notifications reached this process meanwhile.
  int darwinArrivals(std::chrono::milliseconds wait = std::chrono::milliseconds(150)) {
    // The predicate is never true, so the pump lasts for the whole wait. A test that expects 0
    // arrivals, or exactly 1, has to give a surplus notification time to show up; stopping at the
    // first one would hide a second.
    main_.pumpUntil([] { return false; }, wait);
    return darwinArrivals_;
  }
  // Counting starts with this call, so its place in a test matters: before makeStore() it includes
  // what construction announces, after a set-up phase it leaves that phase out.
  void watchDarwin() {
    darwinToken_ = darwin_.observe(std::string(DarwinNotificationHelper::kSettingsChanged),
                                   [this](const Notification&) { ++darwinArrivals_; });
  }
  // The callback captures this and increments a member of the derived class, which is destroyed
  // before the base's center_. Removing the observer here keeps it from outliving its counter. The
  // token is still unset in tests that never called watchDarwin().
  ~KeyboardSettingsStoreTest() override {
    if (darwinToken_) center_.removeObserver(darwinToken_);
  }

  int darwinArrivals_ = 0;
  NotificationCenter::ObserverToken darwinToken_;
};

// The fixture opens its suite in a fresh temporary directory, so each value here comes from a
// fallback and not from storage. A changed default in the model has to be changed here too.
TEST_F(KeyboardSettingsStoreTest, EmptyDefaultsGiveEveryDocumentedDefault) {
  auto store = makeStore(InputMode::chinesePreview);
  const auto& s = *store;
  // The list holds pointers so that the properties are read in place inside the store. These flags
  // must come out true without a stored value, which means that a plain boolean read, giving false
  // for a missing key, is not enough for them.
  for (const auto* flag : {&s.isAutoCorrectEnabled, &s.isKeyboardCorrectEnabled, &s.isSelectionRecordEnabled,
                           &s.isSelectionFrequencyEnabled, &s.isEnglishLookupEnabled, &s.isEnglishFuzzyLookupEnabled,
                           &s.isEnglishPrefixLookupEnabled, &s.isChineseLookupEnabled, &s.isEmojiEnabled,
                           &s.isSymbolsEnabled, &s.isAutoSplitEnabled, &s.isEnglishAutoSplitEnabled,
                           &s.isEnglishAutoCapitalizationEnabled, &s.isEnglishSpaceInsertionEnabled,
                           &s.speakOnSelectionEnabled, &s.isSystemTranslationEnabled, &s.isAutoTranslationEnabled,
                           &s.isAutoGrammarEnabled}) {
    EXPECT_TRUE(flag->get());
  }
  for (const auto* flag : {&s.isDoublePinyinEnabled, &s.isAutoSuggestionEnabled, &s.isReturnRecordFullTextEnabled,
                           &s.isSecondaryEnglishLookupEnabled, &s.isAIQuickPinyinEnabled, &s.isCangjieEnabled,
                           &s.isWubiEnabled, &s.isSuchengEnabled, &s.isRareEnabled,
                           &s.isSimultaneousInterpretationEnabled, &s.isDirectReplaceTranslationEnabled,
                           &s.isAISupplementTranslationEnabled, &s.isCloudSyncEnabled, &s.isSyncing}) {
    EXPECT_FALSE(flag->get());
  }
  EXPECT_EQ(*s.doublePinyinScheme, DoublePinyinScheme::flypy);
  EXPECT_EQ(*s.speechRateMultiplier, 1.0);
  EXPECT_EQ(*s.voiceRetentionTime, 10.0);
  EXPECT_EQ(*s.voiceInputLanguage, "zh_CN");
  EXPECT_EQ(*s.translationTargetLanguage, "auto");
  EXPECT_EQ(*s.translationMode, TranslationMode::system);
  EXPECT_EQ(*s.aiMode, AIMode::custom);
  EXPECT_EQ(*s.ttsMode, TTSMode::system);
  EXPECT_EQ(*s.sttMode, STTMode::system);
  EXPECT_EQ(*s.dualCandidateOutputMode, DualCandidateOutputMode::default_);
  EXPECT_EQ(*s.candidateFontSize, CandidateFontSize::small);
  EXPECT_EQ(*s.candidateBarOrientation, CandidateBarOrientation::horizontal);
  EXPECT_EQ(*s.appLanguage, AppLanguage::simplifiedChinese);
  EXPECT_EQ(*s.chineseOutputMode, kSimplified);
  // This fallback is not a constant: it is the mode handed to makeStore(). The test passes
  // chinesePreview instead of the helper's usual chinese so that the two can be told apart.
  EXPECT_EQ(*s.currentMode, InputMode::chinesePreview);
  EXPECT_EQ(*s.translationShortcut, KeyShortcut::defaultTranslation());
  EXPECT_EQ(*s.tabToggleShortcut, KeyShortcut::defaultTabToggle());
  EXPECT_EQ(*s.aiPolishShortcut, KeyShortcut::defaultAIPolish());
  EXPECT_EQ(*s.voiceOptimizeShortcut, KeyShortcut::defaultVoiceOptimize());
  EXPECT_EQ(*s.voiceInputShortcut, KeyShortcut::defaultVoiceInput());
  EXPECT_EQ(*s.lastSyncTimestamp, 0);
  EXPECT_FALSE(s.isReloading());
}

// Each row puts one value into an otherwise empty suite, builds a store over it and checks the one
// property that should react. The rows cover wrong types, unknown names and numbers outside an
// enumeration as well as usable values.
TEST_F(KeyboardSettingsStoreTest, StoredValuesAreReadByTheirRulesAndFallBackWhenUnusable) {
  using Check = std::function<void(const KeyboardSettingsStore&)>;
  // The check receives the finished store and asserts by itself, because the properties have
  // different types and a row could not hold one common expected value.
  struct Row {
    std::string_view key;
    PropertyValue stored;
    Check check;
  };
  // The modifiers 1048576 equal 0x100000, the form used in the expected KeyShortcut{40, 0x100000,
  // "⌘ K"} further down. The display name is required as well: a row with the same two numbers but
  // no name falls back to the default.
  const std::string shortcut = R"({"keyCode":40,"modifiers":1048576,"displayName":"⌘ K"})";
  const std::string translationOn = R"({"provider":"Custom","isCustomAPIEnabled":true})";
  const std::string enabledObject = R"({"isCustomAPIEnabled":true})";
  // Fallbacks differ by setting and must not be unified. For candidateFontSize a number outside
  // the range, 7 or -1, gives size16, while the text "large" gives small. For speechRateMultiplier
  // the text "fast" gives 0.0, not the default 1.0, whereas voiceRetentionTime ignores even the
  // numeric text "30" and stays at 10.0.
  const std::vector<Row> rows = {
      // Flags with a default: a stored value of any kind is coerced, not replaced.
      {Keys::isEmojiEnabled, "NO", [](auto& s) { EXPECT_FALSE(*s.isEmojiEnabled); }},
      {Keys::isEmojiEnabled, 0, [](auto& s) { EXPECT_FALSE(*s.isEmojiEnabled); }},
      {Keys::isEmojiEnabled, "maybe", [](auto& s) { EXPECT_FALSE(*s.isEmojiEnabled); }},
      {Keys::isRareEnabled, "YES", [](auto& s) { EXPECT_TRUE(*s.isRareEnabled); }},
      {Keys::isSimultaneousInterpretationEnabled, true,
       [](auto& s) { EXPECT_TRUE(*s.isSimultaneousInterpretationEnabled); }},
      {Keys::isDirectReplaceTranslationEnabled, true,
       [](auto& s) { EXPECT_TRUE(*s.isDirectReplaceTranslationEnabled); }},
      {Keys::isAutoTranslationEnabled, false, [](auto& s) { EXPECT_FALSE(*s.isAutoTranslationEnabled); }},
      {Keys::isAutoGrammarEnabled, false, [](auto& s) { EXPECT_FALSE(*s.isAutoGrammarEnabled); }},
      {Keys::isCloudSyncEnabled, "true", [](auto& s) { EXPECT_TRUE(*s.isCloudSyncEnabled); }},
      // The multiplier is read as a 32-bit float and not clamped here.
      {Keys::speechRateMultiplier, 1.1, [](auto& s) { EXPECT_EQ(*s.speechRateMultiplier, 1.100000023841858); }},
      {Keys::speechRateMultiplier, 5.0, [](auto& s) { EXPECT_EQ(*s.speechRateMultiplier, 5.0); }},
      {Keys::speechRateMultiplier, "fast", [](auto& s) { EXPECT_EQ(*s.speechRateMultiplier, 0.0); }},
      {Keys::voiceRetentionTime, "30", [](auto& s) { EXPECT_EQ(*s.voiceRetentionTime, 10.0); }},
      {Keys::voiceRetentionTime, 0, [](auto& s) { EXPECT_EQ(*s.voiceRetentionTime, 0.0); }},
      {Keys::voiceRetentionTime, 2.5, [](auto& s) { EXPECT_EQ(*s.voiceRetentionTime, 2.5); }},
      {Keys::voiceInputLanguage, "en_US", [](auto& s) { EXPECT_EQ(*s.voiceInputLanguage, "en_US"); }},
      {Keys::voiceInputLanguage, bytes("x"), [](auto& s) { EXPECT_EQ(*s.voiceInputLanguage, "zh_CN"); }},
      {Keys::translationTargetLanguage, "", [](auto& s) { EXPECT_EQ(*s.translationTargetLanguage, ""); }},
      {Keys::doublePinyinScheme, "mspy", [](auto& s) { EXPECT_EQ(*s.doublePinyinScheme, DoublePinyinScheme::mspy); }},
      {Keys::doublePinyinScheme, "qwerty",
       [](auto& s) { EXPECT_EQ(*s.doublePinyinScheme, DoublePinyinScheme::flypy); }},
      {Keys::candidateFontSize, 3, [](auto& s) { EXPECT_EQ(*s.candidateFontSize, CandidateFontSize::size14); }},
      {Keys::candidateFontSize, 7, [](auto& s) { EXPECT_EQ(*s.candidateFontSize, CandidateFontSize::size16); }},
      {Keys::candidateFontSize, -1, [](auto& s) { EXPECT_EQ(*s.candidateFontSize, CandidateFontSize::size16); }},
      {Keys::candidateFontSize, "large", [](auto& s) { EXPECT_EQ(*s.candidateFontSize, CandidateFontSize::small); }},
      {Keys::dualCandidateOutputMode, 5,
       [](auto& s) { EXPECT_EQ(*s.dualCandidateOutputMode, DualCandidateOutputMode::default_); }},
      {Keys::dualCandidateOutputMode, 2,
       [](auto& s) { EXPECT_EQ(*s.dualCandidateOutputMode, DualCandidateOutputMode::englishOnly); }},
      {Keys::candidateBarOrientation, 2,
       [](auto& s) { EXPECT_EQ(*s.candidateBarOrientation, CandidateBarOrientation::horizontal); }},
      {Keys::candidateBarOrientation, 1,
       [](auto& s) { EXPECT_EQ(*s.candidateBarOrientation, CandidateBarOrientation::vertical); }},
      {Keys::chineseOutputMode, 2, [](auto& s) { EXPECT_EQ(*s.chineseOutputMode, kSimplified); }},
      {Keys::chineseOutputMode, 1, [](auto& s) { EXPECT_EQ(*s.chineseOutputMode, kTraditional); }},
      {Keys::appLanguage, "fr", [](auto& s) { EXPECT_EQ(*s.appLanguage, AppLanguage::simplifiedChinese); }},
      {Keys::appLanguage, "en", [](auto& s) { EXPECT_EQ(*s.appLanguage, AppLanguage::english); }},
      {Keys::appLanguage, "zh-Hant", [](auto& s) { EXPECT_EQ(*s.appLanguage, AppLanguage::traditionalChinese); }},
      {Keys::currentMode, "chinesePreview", [](auto& s) { EXPECT_EQ(*s.currentMode, InputMode::chinesePreview); }},
      {Keys::currentMode, "english", [](auto& s) { EXPECT_EQ(*s.currentMode, s.defaultMode()); }},
      {Keys::translationShortcut, bytes("\x01\x02not json"),
       [](auto& s) { EXPECT_EQ(*s.translationShortcut, KeyShortcut::defaultTranslation()); }},
      {Keys::translationShortcut, bytes(R"({"keyCode":40,"modifiers":1048576})"),
       [](auto& s) { EXPECT_EQ(*s.translationShortcut, KeyShortcut::defaultTranslation()); }},
      {Keys::translationShortcut, shortcut,  // text, not data
       [](auto& s) { EXPECT_EQ(*s.translationShortcut, KeyShortcut::defaultTranslation()); }},
      {Keys::voiceInputShortcut, bytes(shortcut),
       [](auto& s) { EXPECT_EQ(*s.voiceInputShortcut, (KeyShortcut{40, 0x100000, "⌘ K"})); }},
      {Keys::lastSyncTimestamp, 1700000000, [](auto& s) { EXPECT_EQ(*s.lastSyncTimestamp, 1700000000); }},
      // The derived engine modes.
      {Keys::localLLMUseForAI, true, [](auto& s) { EXPECT_EQ(*s.aiMode, AIMode::local); }},
      {Keys::kokoroEnabled, "YES", [](auto& s) { EXPECT_EQ(*s.ttsMode, TTSMode::local); }},
      {TranslationConfigStorage::kConfigKey, bytes(translationOn),
       [](auto& s) { EXPECT_EQ(*s.translationMode, TranslationMode::custom); }},
      {TranslationConfigStorage::kConfigKey, bytes("{broken"),
       [](auto& s) { EXPECT_EQ(*s.translationMode, TranslationMode::system); }},
      {SpeechConfigStorage::kConfigKey, bytes(enabledObject),
       [](auto& s) { EXPECT_EQ(*s.sttMode, STTMode::custom); }},
      {TTSConfigStorage::kConfigKey, bytes(enabledObject), [](auto& s) { EXPECT_EQ(*s.ttsMode, TTSMode::custom); }},
  };
  for (const auto& row : rows) {
    // Repeating each row for all input modes shows that the rules do not depend on the default
    // mode. The row storing "english" as currentMode is the one that follows it, which is why it
    // compares with defaultMode().
    for (InputMode mode : kAllInputModes) {
      SCOPED_TRACE(std::string(row.key) + " for " + std::string(rawValue(mode)));
      // Constructing a store writes its settings back, so a reused suite would carry the previous
      // row's values into the next one. services() reads defaults_ at the time of the call, so
      // replacing the pointer is enough for the next makeStore().
      defaults_ = UserDefaults::inMemory();
      ASSERT_TRUE(defaults_->set(row.key, row.stored));
      // The store is a temporary that lives until the end of this statement, so a check must not
      // keep a reference to it.
      row.check(*makeStore(mode));
    }
  }
}

// Both engines are switched on in storage before the store exists, because the mode is derived
// during construction. Only one can be the result, and the custom configuration takes precedence
// over the local flag.
TEST_F(KeyboardSettingsStoreTest, CloudSpeechSynthesisWinsOverTheLocalVoice) {
  storeData(TTSConfigStorage::kConfigKey, R"({"provider":"Google","isCustomAPIEnabled":true})");
  defaults_->set(Keys::kokoroEnabled, true);
  auto store = makeStore();
  EXPECT_EQ(*store->ttsMode, TTSMode::custom);
  // Construction writes the derived modes back: the local voice is now off.
  EXPECT_EQ(defaults_->objectForKey(Keys::kokoroEnabled), PropertyValue(false));
}

TEST_F(KeyboardSettingsStoreTest, ConstructionWritesEverySettingBackAndAnnouncesItOnce) {
  // The observer has to be in place before makeStore(), since the announcement under test is made
  // during construction.
  watchDarwin();
  // One setting is stored against its default so that the loaded property and the value written
  // back can differ. The checks after the type table rely on this.
  defaults_->set(Keys::isSystemTranslationEnabled, false);
  auto store = makeStore();

  // The types are checked because reading depends on them: a shortcut written as text instead of
  // data would be ignored at the next start and replaced by its default. A setting that
  // construction writes back belongs in this list with the type its reader accepts.
  const std::vector<std::pair<std::string_view, PropertyValue::Type>> stored = {
      {Keys::isAutoCorrectEnabled, PropertyValue::Type::boolean},
      {Keys::isWubiEnabled, PropertyValue::Type::boolean},
      {Keys::isCangjieEnabled, PropertyValue::Type::boolean},
      {Keys::isSuchengEnabled, PropertyValue::Type::boolean},
      {Keys::isRareEnabled, PropertyValue::Type::boolean},
      {Keys::isEnglishAutoCapitalizationEnabled, PropertyValue::Type::boolean},
      {Keys::isSimultaneousInterpretationEnabled, PropertyValue::Type::boolean},
      {Keys::isAutoGrammarEnabled, PropertyValue::Type::boolean},
      {Keys::speechRateMultiplier, PropertyValue::Type::real},
      {Keys::voiceRetentionTime, PropertyValue::Type::real},
      {Keys::voiceInputLanguage, PropertyValue::Type::string},
      {Keys::translationTargetLanguage, PropertyValue::Type::string},
      {Keys::doublePinyinScheme, PropertyValue::Type::string},
      {Keys::dualCandidateOutputMode, PropertyValue::Type::integer},
      {Keys::candidateFontSize, PropertyValue::Type::integer},
      {Keys::candidateBarOrientation, PropertyValue::Type::integer},
      {Keys::chineseOutputMode, PropertyValue::Type::integer},
      {Keys::appLanguage, PropertyValue::Type::string},
      {Keys::currentMode, PropertyValue::Type::string},
      {Keys::translationShortcut, PropertyValue::Type::data},
      {Keys::tabToggleShortcut, PropertyValue::Type::data},
      {Keys::aiPolishShortcut, PropertyValue::Type::data},
      {Keys::voiceOptimizeShortcut, PropertyValue::Type::data},
      {Keys::voiceInputShortcut, PropertyValue::Type::data},
      {Keys::localLLMUseForAI, PropertyValue::Type::boolean},
      {Keys::kokoroEnabled, PropertyValue::Type::boolean},
      {TranslationConfigStorage::kConfigKey, PropertyValue::Type::data},
  };
  for (const auto& [key, type] : stored) {
    SCOPED_TRACE(key);
    auto value = defaults_->objectForKey(key);
    // A missing key ends the test here, because the next line dereferences the value.
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type(), type);
  }
  // These are the stored spellings, which other readers of the suite depend on. They must stay the
  // names that the read rules accept, such as "zh-Hans" for simplified Chinese.
  EXPECT_EQ(defaults_->stringForKey(Keys::currentMode), "chinese");
  EXPECT_EQ(defaults_->stringForKey(Keys::appLanguage), "zh-Hans");
  EXPECT_EQ(KeyShortcut::decode(storedData(Keys::voiceInputShortcut)).value, KeyShortcut::defaultVoiceInput());
  // Neither the sync keys nor the speech configurations are written.
  for (auto key : {Keys::isCloudSyncEnabled, Keys::lastSyncTimestamp, SpeechConfigStorage::kConfigKey,
                   TTSConfigStorage::kConfigKey}) {
    // Looking for the object itself, not a typed value, tells a key that was never written from
    // one holding false or 0.
    EXPECT_FALSE(defaults_->objectForKey(key)) << key;
  }
  // The property keeps the loaded flag; the translation mode rewrote the stored one.
  EXPECT_FALSE(*store->isSystemTranslationEnabled);
  EXPECT_TRUE(defaults_->boolForKey(Keys::isSystemTranslationEnabled));

  // Construction writes more than two dozen keys but posts a single settings notice, in this
  // process and across processes. The input-method notice is separate and comes four times per
  // construction.
  EXPECT_EQ(settingsChanges(), 1);
  EXPECT_EQ(methodChanges(), 4);
  EXPECT_EQ(count(KeyboardSettingsStore::kDoublePinyinSchemeDidChange), 1);
  EXPECT_EQ(darwinArrivals(), 1);
  EXPECT_EQ(capitalization_, std::vector<bool>{true});
  EXPECT_TRUE(sync_->forced.empty());
  EXPECT_FALSE(*store->isSyncing);
}

TEST_F(KeyboardSettingsStoreTest, ASecondModelWritesAndAnnouncesAgain) {
  auto first = makeStore();
  // The first store has already written this key. Removing it makes its reappearance proof that
  // the second construction wrote as well.
  defaults_->removeObject(Keys::isEmojiEnabled);
  auto second = makeStore(InputMode::chinesePreview);
  EXPECT_TRUE(defaults_->objectForKey(Keys::isEmojiEnabled));
  // Both stores post to the same center_, and posted_ is not cleared in between, so the totals add
  // up: 1 + 1 settings notices and 4 + 4 input-method notices.
  EXPECT_EQ(settingsChanges(), 2);
  EXPECT_EQ(methodChanges(), 8);
  // The first model stored "chinese", which the second one reads.
  EXPECT_EQ(*second->currentMode, InputMode::chinese);
}

// The two stores share one suite. Changes made through the second one reach storage by way of its
// setters, and the first one is expected to keep its old values until reload() reads them.
TEST_F(KeyboardSettingsStoreTest, ReloadTakesTheOtherModelsChangesAndAnnouncesNothing) {
  auto store = makeStore();
  auto other = makeStore(InputMode::chinesePreview);
  other->candidateFontSize = CandidateFontSize::large;
  other->isWubiEnabled = true;
  // The value passes through a 32-bit float on its way back, so the first store ends up with
  // 1.100000023841858 instead of 1.1.
  other->speechRateMultiplier = 1.1;
  other->isCloudSyncEnabled = true;
  defaults_->set(Keys::isEnglishAutoCapitalizationEnabled, false);  // as the other program would
  defaults_->set(Keys::lastSyncTimestamp, 1234);
  other->isCangjieEnabled = true;  // turns Wubi off again
  // The recorders are shared by both stores. Emptying them after the set-up makes the later checks
  // speak about reload() alone; without this, what the second store caused would be counted too.
  sync_->completions.clear();
  sync_->forced.clear();

  watchDarwin();
  posted_.clear();
  capitalization_.clear();
  // Counts assignments rather than differences: only a handful of values changed, yet 52 notices
  // are expected. That agrees with the defaults test, which checks 32 flags and 21 other
  // properties, less isSyncing. A setting newly assigned by reload() raises the number.
  int changesSeen = 0;
  auto watch = store->observeChanges([&] { ++changesSeen; });
  store->reload();

  EXPECT_EQ(*store->candidateFontSize, CandidateFontSize::large);
  EXPECT_EQ(*store->speechRateMultiplier, 1.100000023841858);
  EXPECT_TRUE(*store->isCloudSyncEnabled);
  EXPECT_TRUE(*store->isCangjieEnabled);
  EXPECT_FALSE(*store->isWubiEnabled);
  EXPECT_FALSE(*store->isEnglishAutoCapitalizationEnabled);
  EXPECT_EQ(*store->lastSyncTimestamp, 1234);
  EXPECT_FALSE(store->isReloading());
  // Every setting is assigned, nothing is announced and no sync starts.
  EXPECT_EQ(changesSeen, 52);
  EXPECT_TRUE(posted_.empty());
  EXPECT_EQ(darwinArrivals(), 0);
  EXPECT_TRUE(sync_->forced.empty());
  EXPECT_FALSE(*store->isSyncing);
  // The capitalization observer is the exception to the silence: reload() still calls it, exactly
  // once and with the new value, so that its listener does not keep the old flag.
  EXPECT_EQ(capitalization_, std::vector<bool>{false});
}

// A setter can have side effects on other settings, as when turning on Cangjie turns off Wubi.
// reload() must mirror storage without them, or this program would end up with a different state
// from the one stored.
TEST_F(KeyboardSettingsStoreTest, ReloadAppliesNoExclusivityAndWritesNoOtherStore) {
  auto store = makeStore();
  // Writing to the suite directly bypasses the setters, which is how both flags can be on at the
  // same time.
  defaults_->set(Keys::isWubiEnabled, true);
  defaults_->set(Keys::isCangjieEnabled, true);
  defaults_->set(Keys::isSystemTranslationEnabled, false);
  // Taken after construction, which itself writes the translation configuration. Comparing the
  // stored bytes then shows whether reload() touched them.
  const std::string before = storedData(TranslationConfigStorage::kConfigKey);
  store->reload();
  EXPECT_TRUE(*store->isWubiEnabled);
  EXPECT_TRUE(*store->isCangjieEnabled);
  EXPECT_FALSE(*store->isSystemTranslationEnabled);
  EXPECT_EQ(storedData(TranslationConfigStorage::kConfigKey), before);
  // Construction would have turned this stored flag back to true through the translation mode.
  // After a reload it has to stay false.
  EXPECT_FALSE(defaults_->boolForKey(Keys::isSystemTranslationEnabled));
}

TEST_F(KeyboardSettingsStoreTest, ReloadWritesNothingBackSoItCannotUndoTheOtherProgramsChange) {
  auto store = makeStore();
  // The other program changes two settings while this one is part-way
  // through reading them: the first assignment of the reload stands for that
  // moment.
  auto meanwhile = store->isAutoCorrectEnabled.subscribe([&](const bool&) {
    // The callback acts only during a reload, so a call at any other moment, for example on
    // subscribing, leaves the suite alone.
    if (!store->isReloading()) return;
    defaults_->set(Keys::candidateFontSize, 4);
    defaults_->set(Keys::voiceInputShortcut, bytes(KeyShortcut::defaultAIPolish().encode().value.value()));
  });
  store->reload();
  // If reload() stored what it had read, the older font size and shortcut could replace these
  // newer values. The check looks at storage and not at the properties, because whether this
  // reload already saw the new values depends on the order of its reads.
  EXPECT_EQ(defaults_->integerForKey(Keys::candidateFontSize), 4);
  EXPECT_EQ(KeyShortcut::decode(storedData(Keys::voiceInputShortcut)).value, KeyShortcut::defaultAIPolish());
  // The next reload takes them.
  meanwhile.cancel();
  // With the subscription cancelled, this reload runs undisturbed and picks up both values; the
  // stored 4 becomes size16.
  store->reload();
  EXPECT_EQ(*store->candidateFontSize, CandidateFontSize::size16);
  EXPECT_EQ(*store->voiceInputShortcut, KeyShortcut::defaultAIPolish());
}

// During a reload the value in use is a better fallback than the default, so an unreadable
// shortcut or mode leaves the property as it was. The test covers undecodable data, a missing key
// and an unknown mode name.
TEST_F(KeyboardSettingsStoreTest, ReloadKeepsShortcutsAndModeThatCannotBeRead) {
  auto store = makeStore(InputMode::chinesePreview);
  // The recorded shortcut and the mode chinese both differ from what a fallback would give, here
  // the default shortcuts and chinesePreview. With equal values, keeping and resetting would look
  // the same.
  const KeyShortcut recorded{40, KeyShortcut::kCommand, "⌘ K"};
  store->aiPolishShortcut = recorded;
  store->tabToggleShortcut = recorded;
  store->currentMode = InputMode::chinese;

  storeData(Keys::aiPolishShortcut, R"({"keyCode":40,"modifiers":1048576})");  // no display name
  defaults_->removeObject(Keys::tabToggleShortcut);
  defaults_->removeObject(Keys::currentMode);
  store->reload();
  EXPECT_EQ(*store->aiPolishShortcut, recorded);
  EXPECT_EQ(*store->tabToggleShortcut, recorded);
  EXPECT_EQ(*store->currentMode, InputMode::chinese);

  defaults_->set(Keys::currentMode, "unknown");
  store->reload();
  EXPECT_EQ(*store->currentMode, InputMode::chinese);

  // A construction in the same situation takes the defaults.
  storeData(Keys::aiPolishShortcut, "garbage");
  defaults_->removeObject(Keys::currentMode);
  // A new store has no earlier value to keep, so the same unreadable data leads to the default
  // shortcut and to the mode passed in.
  auto fresh = makeStore(InputMode::chinesePreview);
  EXPECT_EQ(*fresh->aiPolishShortcut, KeyShortcut::defaultAIPolish());
  EXPECT_EQ(*fresh->currentMode, InputMode::chinesePreview);
}

TEST_F(KeyboardSettingsStoreTest, TheSegmenterObserverHearsTheFlagWhenItRegistersAndOnChanges) {
  auto store = makeStore();
  std::vector<bool> heard;
  // Registering calls the observer at once with the current flag, so a listener needs no separate
  // first read. With the two assignments that follow, it hears true, false, true.
  store->setEnglishAutoCapitalizationObserver([&](bool enabled) { heard.push_back(enabled); });
  store->isEnglishAutoCapitalizationEnabled = false;
  store->isEnglishAutoCapitalizationEnabled = true;
  EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(defaults_->boolForKey(Keys::isEnglishAutoCapitalizationEnabled));
}

}  // namespace
}  // namespace mivela
