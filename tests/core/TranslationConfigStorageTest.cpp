/*
 * Checks how the translation settings are split between two places: the JSON in the defaults suite
 * and the API key in the credential store. Saving writes the key to the credentials and leaves an
 * empty apiKey in the JSON; loading joins the two again and moves a key found in older JSON
 * across. The cases differ mainly in the order of save, load and credential failure, since what a
 * save does with an empty key depends on the load before it. The last test repeats a save in a
 * child process that has no session bus.
 */
#include "mivela/core/TranslationConfigStorage.h"

#include <gtest/gtest.h>

#include <iostream>

#include "ConfigStoreTestSupport.h"

namespace mivela {
namespace {

using Storage = TranslationConfigStorage;

class TranslationConfigStorageTest : public test::ConfigStoreTest {
 protected:
  // Each call builds a new store over the same defaults and credentials, so settings held only
  // inside the object that saved them would not be seen by the next one.
  Storage makeStorage() { return Storage(defaults_, credentials_); }
};

const TranslationCustomConfig kBaidu{.provider = TranslationProvider::baidu,
                                     .endpoint = "https://fanyi-api.baidu.com/api/trans/vip/translate",
                                     .apiKey = "baidu-secret-key-4711aa",
                                     .appId = "20150630000000001",
                                     .sourceLanguage = "en",
                                     .isCustomAPIEnabled = true};

TEST_F(TranslationConfigStorageTest, NothingStoredLoadsTheDefaultSilently) {
  EXPECT_EQ(makeStorage().load(), TranslationCustomConfig::defaultConfig());
  EXPECT_TRUE(logs_.records().empty());
}

TEST_F(TranslationConfigStorageTest, SaveAndLoadRoundTripWithTheKeyOnlyInTheSecretService) {
  ASSERT_TRUE(makeStorage().save(kBaidu));
  EXPECT_TRUE(logs_.contains("[TranslationConfigStorage] Saved config successfully."));
  EXPECT_EQ(secretIn(Storage::kCredentialService, "apiKey"), kBaidu.apiKey);

  const std::string json = storedText(Storage::kConfigKey);
  // The apiKey field stays in the JSON as an empty text, while appId is stored there readably.
  EXPECT_NE(json.find(R"("apiKey":"")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("appId":"20150630000000001")"), std::string::npos);
  EXPECT_EQ(json.find("modelName"), std::string::npos);

  EXPECT_EQ(makeStorage().load(), kBaidu) << "read by another store, as the other program would";
  expectNowhereInTheClear(kBaidu.apiKey);
}

TEST_F(TranslationConfigStorageTest, DataThatIsNoObjectFallsBackAndStaysStored) {
  for (const char* bad : {R"([{"provider":"Baidu"}])", "not json at all"}) {
    SCOPED_TRACE(bad);
    // A capture for each pass, so that records from the first bad text cannot satisfy the check
    // for the second.
    LogCapture logs;
    storeText(Storage::kConfigKey, bad);
    EXPECT_EQ(makeStorage().load(), TranslationCustomConfig::defaultConfig());
    EXPECT_EQ(storedText(Storage::kConfigKey), bad);
    // One flag for each destination. A record sets just one of them, so two matching records are
    // needed, one with system set and one without.
    bool plain = false, system = false;
    for (const auto& record : logs.records()) {
      // Only the two ends of the message are fixed; the decoder's own reason stands between them
      // and may change freely.
      if (!record.message.starts_with("[TranslationConfigStorage] Failed to decode translation config: ") ||
          !record.message.ends_with(". Falling back to default.")) {
        continue;
      }
      (record.system ? system : plain) = true;
    }
    EXPECT_TRUE(plain && system) << "the failure goes to standard output and the system log";
  }
}

TEST_F(TranslationConfigStorageTest, LegacyKeyInTheJSONIsMovedOnceAndTheRestKeptAsStored) {
  // The flag is the text "1" and "note" is no field of the struct. Both must survive, which shows
  // that the stored object itself is edited: writing out the decoded struct would lose the note.
  storeText(Storage::kConfigKey,
            R"({"provider":"Google","apiKey":"AIza-legacy-0c0ffee","isCustomAPIEnabled":"1","note":"kept"})");
  auto storage = makeStorage();
  TranslationCustomConfig loaded = storage.load();
  EXPECT_EQ(loaded.apiKey, "AIza-legacy-0c0ffee");
  EXPECT_TRUE(loaded.isCustomAPIEnabled);
  EXPECT_EQ(secretIn(Storage::kCredentialService, "apiKey"), "AIza-legacy-0c0ffee");
  EXPECT_EQ(storedText(Storage::kConfigKey),
            R"({"apiKey":"","isCustomAPIEnabled":"1","note":"kept","provider":"Google"})")
      << "only the key is taken out of the stored object";

  // Changes the key directly in the keychain, past the store. The same store must then return the
  // new key, so it may neither keep the first one in memory nor write the old one back.
  ASSERT_TRUE(keychain_.save(Storage::kCredentialService, "apiKey", "AIza-rotated").ok());
  EXPECT_EQ(storage.load().apiKey, "AIza-rotated");
  EXPECT_EQ(secretIn(Storage::kCredentialService, "apiKey"), "AIza-rotated") << "never moved a second time";
  expectNowhereInTheClear("AIza-legacy-0c0ffee");
}

TEST_F(TranslationConfigStorageTest, UnreadableCredentialUsesTheLegacyKeyAndNeverLeadsToADeletion) {
  storeText(Storage::kConfigKey, R"({"provider":"Google","apiKey":"AIza-only-in-json"})");
  credentials_.setFailing(true);
  auto storage = makeStorage();
  // While the credentials fail, the JSON holds the only copy of this key, so load must return it
  // without blanking it there.
  EXPECT_EQ(storage.load().apiKey, "AIza-only-in-json");
  EXPECT_NE(storedText(Storage::kConfigKey).find("AIza-only-in-json"), std::string::npos)
      << "kept until the credential store can take it";
  credentials_.setFailing(false);

  // A key in the Secret Service that a load could not read survives the
  // next save of that configuration, e.g. a mode switch in the settings.
  ASSERT_TRUE(storage.save(kBaidu));
  credentials_.setFailing(true);
  TranslationCustomConfig unread = storage.load();
  EXPECT_EQ(unread.apiKey, "");
  credentials_.setFailing(false);
  unread.isCustomAPIEnabled = false;
  // An empty key means two things in this test. This one is empty because the load could not read
  // it, so save keeps the stored key; the one cleared further down follows a load that did return
  // the key, so save deletes it.
  EXPECT_TRUE(storage.save(unread));
  EXPECT_EQ(secretIn(Storage::kCredentialService, "apiKey"), kBaidu.apiKey);
  // Filled by position, in the order the struct declares its fields. Only the last one, the
  // enabled flag, differs from kBaidu.
  EXPECT_EQ(storage.load(), (TranslationCustomConfig{kBaidu.provider, kBaidu.endpoint, kBaidu.apiKey, kBaidu.appId,
                                                     kBaidu.modelName, kBaidu.sourceLanguage, false}));

  // A key the user saw and cleared is deleted.
  TranslationCustomConfig cleared = storage.load();
  cleared.apiKey.clear();
  EXPECT_TRUE(storage.save(cleared));
  EXPECT_EQ(secretIn(Storage::kCredentialService, "apiKey"), "<none>");
}

TEST_F(TranslationConfigStorageTest, ConsentFlagIsFalseUntilAgreed) {
  EXPECT_FALSE(makeStorage().hasAgreedToPrivacy());
  makeStorage().setAgreedToPrivacy(true);
  EXPECT_TRUE(makeStorage().hasAgreedToPrivacy());
  // Reads the raw property to fix its stored type as a boolean, which hasAgreedToPrivacy() alone
  // would not show.
  EXPECT_EQ(defaults_->objectForKey(Storage::kPrivacyAgreedKey), PropertyValue(true));
}

// With no session bus, saving fails visibly and the key is written nowhere.
bool saveFailsVisiblyWithoutSecretService() {
  // Set before the Keychain is built, so that its first connection already sees this address; the
  // 1 replaces an inherited one. Without DISPLAY, no bus can be found or started through an X11
  // session.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mivela-no-bus", 1);
  unsetenv("DISPLAY");
  test::TempDir dir;
  LogCapture logs;
  Keychain keychain;
  auto defaults = UserDefaults::open(dir / "suite.sqlite");
  Storage storage(defaults, keychain);
  const bool saved = storage.save(kBaidu);
  const TranslationCustomConfig loaded = storage.load();

  // Starts with the files on disk and is then narrowed by each log message, so one appearance of
  // the key in either place turns it false for good.
  bool clean = test::filesContaining(dir.path(), kBaidu.apiKey).empty();
  bool reported = false;
  for (const auto& record : logs.records()) {
    clean = clean && record.message.find(kBaidu.apiKey) == std::string::npos;
    reported = reported || record.message.starts_with(
                               "[TranslationConfigStorage] Failed to save the key to credential storage "
                               "(com.mivela.keyboard.translation_custom_config, apiKey): Secret Service: ");
  }
  // Losing the key must not lose the rest: save returns false, yet appId and the enabled flag are
  // stored and load again.
  const bool restSaved = loaded.apiKey.empty() && loaded.appId == kBaidu.appId && loaded.isCustomAPIEnabled;
  // The death test matches this line on standard error. The bools print as 0 and 1, so its wording
  // and the pattern in the test below have to change together.
  std::cerr << "saved=" << saved << " reported=" << reported << " clean=" << clean << " restSaved=" << restSaved
            << "\n";
  return !saved && reported && clean && restSaved;
}

// Runs in a fresh child process so that no earlier connection is reused; the
// child's folder is gone before it exits.
void saveWithoutSecretService() { std::exit(saveFailsVisiblyWithoutSecretService() ? 0 : 1); }

TEST(TranslationConfigStorageWithoutSecretService, SaveFailsWithAClearErrorAndNoKeyInTheClear) {
  // This style runs the test binary anew for the child instead of only forking, so the child
  // inherits no open bus connection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(saveWithoutSecretService(), ::testing::ExitedWithCode(0), "saved=0 reported=1 clean=1 restSaved=1");
}

}  // namespace
}  // namespace mivela
