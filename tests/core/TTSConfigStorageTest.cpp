/*
 * Checks the storage of speech synthesis configurations: one current configuration, plus a
 * separate copy for each provider. Each is JSON in the defaults under its own key, and that key
 * also names the credential service entry holding its apiKey and appId. Loading joins the two
 * parts again. A current configuration that cannot be decoded gives the default and a log line,
 * while a missing or undecodable copy gives no value. Credentials found in older JSON are moved
 * out on the first load.
 */
#include "mivela/core/TTSConfigStorage.h"

#include <gtest/gtest.h>

#include "ConfigStoreTestSupport.h"

namespace mivela {
namespace {

using Storage = TTSConfigStorage;

class TTSConfigStorageTest : public test::ConfigStoreTest {
 protected:
  // A new object each time, so values must come from the stores and not from memory.
  Storage makeStorage() { return Storage(defaults_, credentials_); }
};

// For Baidu the appId member carries the client secret and apiKey the client id, so both must be
// treated as credentials. The numbers differ from the defaults, so that a member lost in storage
// shows up.
const TTSCustomConfig kBaidu{.provider = TTSProvider::baidu,
                             .endpoint = "https://tsn.baidu.com/text2audio",
                             .apiKey = "baidu-client-id-31a7",
                             .appId = "baidu-client-secret-9fe2",
                             .isCustomAPIEnabled = true,
                             .languageCode = "zh-CN",
                             .voiceName = "103",
                             .speakingRate = 5.0,
                             .pitch = 5.0};

TEST_F(TTSConfigStorageTest, NothingStoredLoadsTheDefault) {
  EXPECT_EQ(makeStorage().load(), TTSCustomConfig::defaultConfig());
  EXPECT_EQ(makeStorage().load().provider, TTSProvider::google);
}

TEST_F(TTSConfigStorageTest, BaiduKeepsBothSecretsOnlyInTheSecretService) {
  ASSERT_TRUE(makeStorage().save(kBaidu));
  EXPECT_TRUE(logs_.contains("[TTSConfigStorage] Saved config successfully."));
  EXPECT_EQ(secretIn(Storage::kConfigKey, "apiKey"), kBaidu.apiKey);
  EXPECT_EQ(secretIn(Storage::kConfigKey, "appId"), *kBaidu.appId);
  const std::string json = storedText(Storage::kConfigKey);
  EXPECT_NE(json.find(R"("apiKey":"")"), std::string::npos) << json;
  // Unlike apiKey, which stays as an empty text, appId is left out of the JSON entirely.
  EXPECT_EQ(json.find("appId"), std::string::npos) << json;

  EXPECT_EQ(makeStorage().load(), kBaidu);
  expectNowhereInTheClear(kBaidu.apiKey);
  expectNowhereInTheClear(*kBaidu.appId);

  // Clearing the secret key deletes its item only.
  TTSCustomConfig withoutSecret = kBaidu;
  withoutSecret.appId.reset();
  // Saving without an appId has to delete the stored secret; otherwise the next load would bring
  // the old one back.
  ASSERT_TRUE(makeStorage().save(withoutSecret));
  EXPECT_EQ(secretIn(Storage::kConfigKey, "appId"), "<none>");
  // Equality also proves that the apiKey item is still there.
  EXPECT_EQ(makeStorage().load(), withoutSecret);
}

TEST_F(TTSConfigStorageTest, ProviderCopiesAreKeptApartWithTheirOwnCredentials) {
  auto storage = makeStorage();
  // The key is the main key, a dot and the provider's name as it stands, blank included. Renaming
  // a provider would therefore lose sight of its saved copy.
  EXPECT_EQ(Storage::providerConfigKey(TTSProvider::gemini), "com.mivela.keyboard.tts_custom_config.Google Gemini");
  // With nothing stored the answer is no value, not the default configuration.
  EXPECT_EQ(storage.loadProviderConfig(TTSProvider::google), std::nullopt);

  LogCapture logs;
  // A Baidu configuration goes into Google's place on purpose: the argument decides where it is
  // kept, not the provider inside it.
  ASSERT_TRUE(storage.saveProviderConfig(kBaidu, TTSProvider::google));
  EXPECT_FALSE(logs.contains("Saved config successfully")) << "copies are saved quietly";
  const std::string copyKey = Storage::providerConfigKey(TTSProvider::google);
  EXPECT_EQ(secretIn(copyKey, "appId"), *kBaidu.appId);
  EXPECT_EQ(storage.loadProviderConfig(TTSProvider::google), kBaidu) << "whatever provider it names";
  EXPECT_EQ(storage.load(), TTSCustomConfig::defaultConfig()) << "the current configuration is untouched";
  // The credentials went to the copy's own entry and did not reach the one of the current
  // configuration.
  EXPECT_EQ(secretIn(Storage::kConfigKey, "apiKey"), "<none>");

  storeText(Storage::providerConfigKey(TTSProvider::baidu), R"({"provider":"Nobody"})");
  EXPECT_EQ(storage.loadProviderConfig(TTSProvider::baidu), std::nullopt);
  EXPECT_FALSE(logs.contains("Failed to decode")) << "an undecodable copy is not logged";
  expectNowhereInTheClear(kBaidu.apiKey);
}

TEST_F(TTSConfigStorageTest, UndecodableCurrentConfigurationFallsBackWithALine) {
  // Here an unknown provider fails the decoding, where the speech-to-text configuration would
  // accept it and use its default.
  for (const char* bad : {R"({"provider":"Nobody"})", R"({"provider":"Google","speakingRate":"fast"})", "[]"}) {
    SCOPED_TRACE(bad);
    LogCapture logs;
    storeText(Storage::kConfigKey, bad);
    EXPECT_EQ(makeStorage().load(), TTSCustomConfig::defaultConfig());
    // The unreadable text is left in place and not replaced by the default.
    EXPECT_EQ(storedText(Storage::kConfigKey), bad);
    bool logged = false;
    for (const auto& record : logs.records()) {
      // Only a plain record counts here, not one sent to the system log.
      logged = logged || (!record.system &&
                          record.message.starts_with("[TTSConfigStorage] Failed to decode saved config data: ") &&
                          record.message.ends_with(". Falling back to default."));
    }
    EXPECT_TRUE(logged);
  }
  // An empty object does decode. Its missing provider becomes custom, so the result differs from
  // the fallback, whose provider is Google.
  storeText(Storage::kConfigKey, "{}");
  EXPECT_EQ(makeStorage().load(), TTSCustomConfig{.provider = TTSProvider::custom});
}

TEST_F(TTSConfigStorageTest, LegacyCredentialsInTheJSONAreMovedOnce) {
  storeText(Storage::kConfigKey,
            R"({"provider":"Baidu","apiKey":"legacy-client-id","appId":"legacy-client-secret","voiceName":"4"})");
  auto storage = makeStorage();
  TTSCustomConfig loaded = storage.load();
  EXPECT_EQ(loaded.apiKey, "legacy-client-id");
  EXPECT_EQ(loaded.appId, "legacy-client-secret");
  EXPECT_EQ(secretIn(Storage::kConfigKey, "apiKey"), "legacy-client-id");
  EXPECT_EQ(secretIn(Storage::kConfigKey, "appId"), "legacy-client-secret");
  // The rewritten text has apiKey emptied and appId removed, keeps the other members and adds no
  // defaults.
  EXPECT_EQ(storedText(Storage::kConfigKey), R"({"apiKey":"","provider":"Baidu","voiceName":"4"})");

  // Puts a newer secret in the service to show that a later load reads it from there and does not
  // move the old value over it again.
  ASSERT_TRUE(keychain_.save(Storage::kConfigKey, "appId", "rotated-secret").ok());
  EXPECT_EQ(storage.load().appId, "rotated-secret");
  EXPECT_EQ(secretIn(Storage::kConfigKey, "appId"), "rotated-secret");
  expectNowhereInTheClear("legacy-client-secret");
}

TEST_F(TTSConfigStorageTest, ConsentFlagIsFalseUntilAgreed) {
  EXPECT_FALSE(makeStorage().hasAgreedToPrivacy());
  makeStorage().setAgreedToPrivacy(true);
  // Reads the defaults directly, which pins the key under which the consent is stored.
  EXPECT_TRUE(defaults_->boolForKey(Storage::kPrivacyAgreedKey));
}

}  // namespace
}  // namespace mivela
