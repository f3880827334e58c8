// What assigning a setting does: the write and its announcements, the
// shape-code exclusivity, the engine modes, the double-pinyin scheme, the
// shortcuts and cloud sync.

#include "mivela/core/KeyboardSettingsStore.h"

#include <gtest/gtest.h>

#include <any>
#include <thread>
#include <string>
#include <vector>

#include "KeyboardSettingsTestSupport.h"
#include "mivela/core/SpeechConfigStorage.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/core/TranslationConfigStorage.h"

namespace mivela {
namespace {

using Keys = KeyboardSettingsKeys;

// Gives each test a new store and an empty record of notifications. A test assigns a property,
// then compares three things: the value in the defaults, the value the property shows, and how
// many notifications of each kind were posted.
class KeyboardSettingsStoreHandlersTest : public test::KeyboardSettingsFixture {
 protected:
  void SetUp() override {
    store_ = makeStore();
    // Drops whatever was posted while the store was being built, so the counts cover the test's
    // own assignments.
    posted_.clear();
  }
  // The store's own view of the configuration files.
  bool translationEnabled() { return TranslationConfigStorage(defaults_, credentials_).load().isCustomAPIEnabled; }
  // A new storage object for each call, so the answer comes from what is stored at that moment.
  bool ttsEnabled() { return TTSConfigStorage(defaults_, credentials_).load().isCustomAPIEnabled; }
  bool speechEnabled() { return SpeechConfigStorage(defaults_, credentials_).load().isCustomAPIEnabled; }

  test::MemoryCredentialStore credentials_;
  // Held by pointer so that a test can destroy the store early while the queue and the sync
  // trigger live on.
  std::unique_ptr<KeyboardSettingsStore> store_;
};

TEST_F(KeyboardSettingsStoreHandlersTest, PlainChangeIsStoredBeforeItIsAnnounced) {
  std::vector<std::pair<bool, bool>> seen;  // (stored, property) when the change is announced
  auto token = center_.addObserver(std::string(KeyboardSettingsStore::kSettingsDidChange), [&](const Notification&) {
    seen.emplace_back(defaults_->boolForKey(Keys::isEmojiEnabled), *store_->isEmojiEnabled);
  });
  store_->isEmojiEnabled = false;
  center_.removeObserver(token);
  // At the time of the announcement the defaults already hold false while the property still shows
  // true. An observer that wants the new value has to read the defaults, and the write must stay
  // ahead of the post.
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, true}}));
  EXPECT_FALSE(*store_->isEmojiEnabled);

  store_->voiceRetentionTime = 0.0;
  store_->translationTargetLanguage = "ja";
  store_->candidateFontSize = CandidateFontSize::size14;
  store_->appLanguage = AppLanguage::english;
  store_->chineseOutputMode = static_cast<ChineseOutputMode>(1);
  store_->currentMode = InputMode::chinesePreview;
  store_->speechRateMultiplier = 1.1;
  EXPECT_EQ(defaults_->objectForKey(Keys::voiceRetentionTime), PropertyValue(0.0));
  EXPECT_EQ(defaults_->stringForKey(Keys::translationTargetLanguage), "ja");
  // The font size is stored as the number of its enum case, here 3 for size14, not as a size in
  // points.
  EXPECT_EQ(defaults_->objectForKey(Keys::candidateFontSize), PropertyValue(3));
  EXPECT_EQ(defaults_->stringForKey(Keys::appLanguage), "en");
  EXPECT_EQ(defaults_->objectForKey(Keys::chineseOutputMode), PropertyValue(1));
  EXPECT_EQ(defaults_->stringForKey(Keys::currentMode), "chinesePreview");
  // The rate is narrowed to float on its way to the defaults, so the stored number is about
  // 1.10000002 and would not equal the double 1.1.
  EXPECT_EQ(defaults_->objectForKey(Keys::speechRateMultiplier), PropertyValue(static_cast<double>(1.1f)));
  EXPECT_EQ(*store_->speechRateMultiplier, 1.1);  // the property keeps what was assigned
  // One for the emoji switch and one for each of the seven assignments after it.
  EXPECT_EQ(settingsChanges(), 8);
  EXPECT_EQ(methodChanges(), 0);
}

TEST_F(KeyboardSettingsStoreHandlersTest, WubiTurnsCangjieAndSuchengOff) {
  store_->isCangjieEnabled = true;
  store_->isSuchengEnabled = true;
  EXPECT_TRUE(*store_->isCangjieEnabled && *store_->isSuchengEnabled);  // they may be on together
  posted_.clear();

  store_->isWubiEnabled = true;
  EXPECT_TRUE(*store_->isWubiEnabled);
  EXPECT_FALSE(*store_->isCangjieEnabled);
  EXPECT_FALSE(*store_->isSuchengEnabled);
  EXPECT_TRUE(defaults_->boolForKey(Keys::isWubiEnabled));
  EXPECT_FALSE(defaults_->boolForKey(Keys::isCangjieEnabled));
  EXPECT_FALSE(defaults_->boolForKey(Keys::isSuchengEnabled));
  // One for Wubi itself and one for each of the two methods it switched off; each of them also
  // counts as a settings change.
  EXPECT_EQ(methodChanges(), 3);
  EXPECT_EQ(settingsChanges(), 3);

  // Turning Wubi off changes nothing else.
  posted_.clear();
  store_->isWubiEnabled = false;
  EXPECT_FALSE(*store_->isCangjieEnabled || *store_->isSuchengEnabled);
  EXPECT_EQ(methodChanges(), 1);
}

TEST_F(KeyboardSettingsStoreHandlersTest, CangjieOrSuchengTurnsWubiOffEvenWhenItIsOff) {
  store_->isSuchengEnabled = true;  // Wubi already off: still assigned, so announced
  // Sucheng's own change plus the repeated false for Wubi.
  EXPECT_EQ(methodChanges(), 2);
  store_->isWubiEnabled = true;     // turns Sucheng off
  posted_.clear();

  store_->isCangjieEnabled = true;
  EXPECT_TRUE(*store_->isCangjieEnabled);
  EXPECT_FALSE(*store_->isWubiEnabled);
  EXPECT_FALSE(defaults_->boolForKey(Keys::isWubiEnabled));
  EXPECT_TRUE(defaults_->boolForKey(Keys::isCangjieEnabled));
  EXPECT_EQ(methodChanges(), 2);

  store_->isSuchengEnabled = true;
  EXPECT_TRUE(*store_->isCangjieEnabled);
  EXPECT_TRUE(*store_->isSuchengEnabled);

  posted_.clear();
  // This switch belongs to the input methods and is announced as such, but it takes no part in the
  // exclusivity, so the count is 1.
  store_->isRareEnabled = true;
  EXPECT_EQ(methodChanges(), 1);
  EXPECT_TRUE(defaults_->boolForKey(Keys::isRareEnabled));
}

TEST_F(KeyboardSettingsStoreHandlersTest, DoublePinyinSchemeIsStoredAndHandedOver) {
  store_->doublePinyinScheme = DoublePinyinScheme::ziguang;
  EXPECT_EQ(defaults_->stringForKey(Keys::doublePinyinScheme), "ziguang");
  // Has to stop the test on failure, since the next line reads the front of the list.
  ASSERT_EQ(count(KeyboardSettingsStore::kDoublePinyinSchemeDidChange), 1);
  // The pointer form of any_cast gives null on a type mismatch, so this also checks that the
  // notification carries the enum itself and not its stored text.
  const auto* scheme = std::any_cast<DoublePinyinScheme>(&posted_.front().object);
  ASSERT_NE(scheme, nullptr);
  EXPECT_EQ(*scheme, DoublePinyinScheme::ziguang);
  EXPECT_EQ(count(KeyboardSettingsStore::kDoublePinyinModeChanged), 0);
}

TEST_F(KeyboardSettingsStoreHandlersTest, TranslationModeSwitchesTheConfigurationAndTheStoredSystemFlag) {
  store_->translationMode = TranslationMode::custom;
  EXPECT_FALSE(defaults_->boolForKey(Keys::isSystemTranslationEnabled));
  EXPECT_TRUE(translationEnabled());
  // The switch shows the stored value at once; announced once.
  EXPECT_FALSE(*store_->isSystemTranslationEnabled);
  // The mode moves two stored switches, the system flag and the one in the configuration, yet
  // observers hear of it once.
  EXPECT_EQ(settingsChanges(), 1);
  // Reading everything back from storage must lead to the same mode, so the two switches together
  // have to describe it fully.
  store_->reload();
  EXPECT_FALSE(*store_->isSystemTranslationEnabled);
  EXPECT_EQ(*store_->translationMode, TranslationMode::custom);

  store_->translationMode = TranslationMode::system;
  EXPECT_TRUE(defaults_->boolForKey(Keys::isSystemTranslationEnabled));
  EXPECT_TRUE(*store_->isSystemTranslationEnabled);
  EXPECT_FALSE(translationEnabled());
  EXPECT_EQ(settingsChanges(), 2);
}

TEST_F(KeyboardSettingsStoreHandlersTest, EngineModesFollowASavedConfigurationQuietly) {
  const int before = settingsChanges();
  TranslationCustomConfig saved;
  saved.isCustomAPIEnabled = true;
  ASSERT_TRUE(TranslationConfigStorage(defaults_, credentials_).save(saved));
  // Sets up a contradiction: the configuration asks for the custom service while the system flag
  // is on. The reload takes the mode from the configuration and leaves both stored switches as
  // they are.
  defaults_->set(Keys::isSystemTranslationEnabled, true);
  store_->reloadEngineModes();
  EXPECT_EQ(*store_->translationMode, TranslationMode::custom);
  EXPECT_TRUE(translationEnabled());
  EXPECT_TRUE(defaults_->boolForKey(Keys::isSystemTranslationEnabled)) << "a quiet reload switches nothing";
  EXPECT_EQ(settingsChanges(), before);
}

TEST_F(KeyboardSettingsStoreHandlersTest, SpeechSynthesisModeSetsTheLocalVoiceAndTheCloudSwitch) {
  struct Case {
    TTSMode mode;
    bool kokoro, custom;
  };
  // The order makes the switches move both ways. The local voice goes off, on, off, off and the
  // cloud switch on, off, on, off, so a mode that forgot to clear the other's switch would be
  // caught.
  for (const Case& c : {Case{TTSMode::custom, false, true}, Case{TTSMode::local, true, false},
                        Case{TTSMode::custom, false, true}, Case{TTSMode::system, false, false}}) {
    SCOPED_TRACE(rawValue(c.mode));
    store_->ttsMode = c.mode;
    // Compares the stored object, because boolForKey would also give false for a key that was
    // never written.
    EXPECT_EQ(defaults_->objectForKey(Keys::kokoroEnabled), PropertyValue(c.kokoro));
    EXPECT_EQ(ttsEnabled(), c.custom);
  }
  store_->aiMode = AIMode::local;
  EXPECT_EQ(defaults_->objectForKey(Keys::localLLMUseForAI), PropertyValue(true));
  // Four speech modes and one AI mode, each announced once.
  EXPECT_EQ(settingsChanges(), 5);
}

TEST_F(KeyboardSettingsStoreHandlersTest, ModesSaveTheirConfigurationOnlyWhenTheSwitchDiffers) {
  // A stored form that any save would rewrite.
  const std::string speech = R"({"provider":"OpenAI","isCustomAPIEnabled":false,   "note":"kept"})";
  // Re-encoding would lose the extra spaces and the unknown "note" key, so finding the identical
  // text later shows that nothing was saved.
  storeData(SpeechConfigStorage::kConfigKey, speech);
  store_->sttMode = STTMode::system;
  EXPECT_EQ(storedData(SpeechConfigStorage::kConfigKey), speech);
  // The write of the configuration was skipped because its switch was already off, but the
  // assignment is announced all the same.
  EXPECT_EQ(settingsChanges(), 1);
  store_->sttMode = STTMode::custom;
  EXPECT_TRUE(speechEnabled());
  store_->reload();
  EXPECT_EQ(*store_->sttMode, STTMode::custom);
}

TEST_F(KeyboardSettingsStoreHandlersTest, ModesNeverRewriteOrDeleteACredential) {
  TranslationCustomConfig translation;
  translation.apiKey = "translation-secret";
  TTSCustomConfig tts;
  tts.provider = TTSProvider::baidu;
  tts.apiKey = "tts-secret";
  tts.appId = "tts-app-secret";
  SpeechCustomConfig speech;
  speech.apiKey = "speech-secret";
  TranslationConfigStorage(defaults_, credentials_).save(translation);
  TTSConfigStorage(defaults_, credentials_).save(tts);
  SpeechConfigStorage(defaults_, credentials_).save(speech);
  // Taken after the three saves, so any later difference comes from switching modes.
  const int changes = credentials_.changes;

  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      // Also when a configuration no longer decodes and the default replaces it.
      storeData(TranslationConfigStorage::kConfigKey, "{broken");
      storeData(TTSConfigStorage::kConfigKey, R"({"provider":"Nobody"})");
    }
    // Each service goes to custom and back, so its configuration switch is turned in both
    // directions in each round.
    store_->translationMode = TranslationMode::custom;
    store_->ttsMode = TTSMode::custom;
    store_->sttMode = STTMode::custom;
    store_->translationMode = TranslationMode::system;
    store_->ttsMode = TTSMode::local;
    store_->sttMode = STTMode::system;
  }
  EXPECT_EQ(credentials_.changes, changes);
  EXPECT_EQ(TranslationConfigStorage(defaults_, credentials_).load().apiKey, "translation-secret");
  EXPECT_EQ(SpeechConfigStorage(defaults_, credentials_).load().apiKey, "speech-secret");
  store_->ttsMode = TTSMode::custom;
  // The second round replaced the stored text with one that holds neither value, so the key and
  // the app id have to come from the credentials.
  const TTSCustomConfig loaded = TTSConfigStorage(defaults_, credentials_).load();
  EXPECT_TRUE(loaded.isCustomAPIEnabled);
  EXPECT_EQ(loaded.apiKey, "tts-secret");
  EXPECT_EQ(loaded.appId, "tts-app-secret");
  EXPECT_EQ(credentials_.changes, changes);
}

TEST_F(KeyboardSettingsStoreHandlersTest, ShortcutIsStoredAsJsonAndAnUnencodableOneIsOnlyAnnounced) {
  const KeyShortcut recorded{40, KeyShortcut::kCommand, KeyShortcut::makeDisplayName(40, KeyShortcut::kCommand)};
  store_->voiceInputShortcut = recorded;
  EXPECT_EQ(KeyShortcut::decode(storedData(Keys::voiceInputShortcut)).value, recorded);

  // This label can't be encoded, so the write is skipped and the earlier shortcut stays stored.
  // The announcement still goes out, which makes two in all.
  store_->voiceInputShortcut = KeyShortcut{41, 0, "bad \xff"};
  EXPECT_EQ(KeyShortcut::decode(storedData(Keys::voiceInputShortcut)).value, recorded);
  EXPECT_EQ(settingsChanges(), 2);
}

TEST_F(KeyboardSettingsStoreHandlersTest, TurningCloudSyncOnStartsOneForcedSync) {
  store_->isCloudSyncEnabled = true;
  EXPECT_TRUE(defaults_->boolForKey(Keys::isCloudSyncEnabled));
  // The one entry is the force flag of the single sync that was started.
  ASSERT_EQ(sync_->forced, std::vector<bool>{true});
  EXPECT_TRUE(*store_->isSyncing);

  // While it runs: turning it off stops nothing, turning it on starts no second one.
  store_->isCloudSyncEnabled = false;
  store_->isCloudSyncEnabled = true;
  EXPECT_EQ(sync_->forced.size(), 1u);
  // All three assignments are announced, including the two that had no effect on the running sync.
  EXPECT_EQ(settingsChanges(), 3);

  // The completion may come from any thread; the model finishes on the main queue.
  defaults_->set(Keys::lastSyncTimestamp, 1700000123);
  std::thread([&] { sync_->completions.front()(); }).join();
  // The completion has returned on the other thread, but it has merely queued the finishing step;
  // the state changes when the main queue is pumped.
  EXPECT_TRUE(*store_->isSyncing);
  main_.pump();
  EXPECT_FALSE(*store_->isSyncing);
  // The time was put into the defaults before the completion ran, and finishing the sync makes the
  // property pick it up from there.
  EXPECT_EQ(*store_->lastSyncTimestamp, 1700000123);

  // The switch is on already, yet assigning it again starts a new sync now that none is running.
  // The assignment counts, not a change of value.
  store_->isCloudSyncEnabled = true;
  EXPECT_EQ(sync_->forced.size(), 2u);
}

TEST_F(KeyboardSettingsStoreHandlersTest, SyncCompletionAfterTheModelIsGoneDoesNothing) {
  store_->startCloudSync(false);
  ASSERT_EQ(sync_->forced, std::vector<bool>{false});
  store_.reset();
  // The trigger keeps the completion and may call it after the store has been destroyed, so the
  // callback must not depend on the store still existing.
  sync_->completions.front()();
  // The queued step does run, hence the 1, and has to notice by itself that its store is gone.
  EXPECT_EQ(main_.pump(), 1u);
}

TEST_F(KeyboardSettingsStoreHandlersTest, WithoutASyncTriggerNothingStartsOrHangs) {
  store_->setCloudSyncTrigger(nullptr);
  store_->isCloudSyncEnabled = true;
  EXPECT_TRUE(defaults_->boolForKey(Keys::isCloudSyncEnabled));
  // No trigger means no completion either, so a syncing state entered here would last forever.
  EXPECT_FALSE(*store_->isSyncing);
  EXPECT_TRUE(sync_->forced.empty());
}

TEST_F(KeyboardSettingsStoreHandlersTest, ObserversHearEachChangeButNotTheirSubscription) {
  int changes = 0;
  {
    // The subscription lasts as long as watch does; leaving the block ends it, and the emoji
    // change after the block is no longer counted.
    auto watch = store_->observeChanges([&] { ++changes; });
    EXPECT_EQ(changes, 0);
    store_->isEmojiEnabled = false;
    store_->isWubiEnabled = true;
    store_->isCangjieEnabled = true;  // also turns Wubi off: two changes
    // One for emoji, one for Wubi and two for Cangjie. Wubi adds just one because the methods it
    // excludes were off and aren't assigned again, whereas Cangjie and Sucheng assign Wubi
    // whatever its state.
    EXPECT_EQ(changes, 4);
  }
  store_->isEmojiEnabled = true;
  EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace mivela
