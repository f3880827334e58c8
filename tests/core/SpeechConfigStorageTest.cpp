/*
 * Checks that a speech configuration is split on saving, with the JSON in the defaults and the API
 * key in the credential service, and joined again on loading. The tests look at both places
 * directly as well as through load, and read the captured log lines. Loading falls back to the
 * default when nothing usable is stored, and it moves a key still found in the JSON over to the
 * service.
 */
#include "mivela/core/SpeechConfigStorage.h"

#include <gtest/gtest.h>

#include "ConfigStoreTestSupport.h"

namespace mivela {
namespace {

using Storage = SpeechConfigStorage;

class SpeechConfigStorageTest : public test::ConfigStoreTest {
 protected:
  // Most calls build a new object over the same stores, so what a test reads back must really have
  // been stored.
  Storage makeStorage() { return Storage(defaults_, credentials_); }

  // True when `line` was logged both as a plain line and to the system log.
  bool loggedTwice(std::string_view line) const {
    // One flag for each destination; a line found in only one of them gives false.
    bool plain = false, system = false;
    for (const auto& record : logs_.records()) {
      // The conditional picks which of the two flags is set.
      if (record.message == line) (record.system ? system : plain) = true;
    }
    return plain && system;
  }
};

TEST_F(SpeechConfigStorageTest, NothingStoredLoadsTheDefaultAndSaysSo) {
  EXPECT_EQ(makeStorage().load(), SpeechCustomConfig::defaultConfig());
  // Present and empty differs from absent: decoding JSON without appId gives no value at all.
  EXPECT_TRUE(makeStorage().load().appId == std::string()) << "present and empty";
  EXPECT_TRUE(loggedTwice(
      "[SpeechConfigStorage] No saved config data found for key: com.mivela.keyboard.speech_custom_config"));
}

TEST_F(SpeechConfigStorageTest, SaveAndLoadRoundTripWithTheKeyOnlyInTheSecretService) {
  const SpeechCustomConfig config{.provider = SpeechProvider::groq,
                                  .endpoint = "https://api.groq.com/openai/v1/audio/transcriptions",
                                  .apiKey = "gsk_speech_secret_8d7c6b",
                                  .modelName = "whisper-large-v3",
                                  .isCustomAPIEnabled = true};
  ASSERT_TRUE(makeStorage().save(config));
  const std::string json = storedText(Storage::kConfigKey);
  // The member stays in the JSON, with its value emptied.
  EXPECT_NE(json.find(R"("apiKey":"")"), std::string::npos) << json;
  EXPECT_EQ(secretIn(Storage::kCredentialService, "apiKey"), config.apiKey);
  // The logged description leaves out apiKey and appId, so the same text can be used for saving
  // and loading.
  const std::string description =
      "SpeechCustomConfig(provider: Groq, endpoint: https://api.groq.com/openai/v1/audio/transcriptions, "
      "modelName: whisper-large-v3, isCustomAPIEnabled: true)";
  EXPECT_TRUE(loggedTwice("[SpeechConfigStorage] Attempting to save config: " + description));
  // The size is that of the stored JSON, with the key already taken out.
  EXPECT_TRUE(loggedTwice("[SpeechConfigStorage] Saved config successfully. Data size: " +
                          std::to_string(json.size()) + " bytes. Sync success: true"));

  EXPECT_EQ(makeStorage().load(), config);
  EXPECT_TRUE(loggedTwice("[SpeechConfigStorage] Loaded config successfully: " + description));
  expectNowhereInTheClear(config.apiKey);
}

TEST_F(SpeechConfigStorageTest, WrongTypeFallsBackToTheDefaultButAnUnknownProviderDoesNot) {
  const std::string wrongType = R"({"provider":"OpenAI","endpoint":5,"isCustomAPIEnabled":true})";
  storeText(Storage::kConfigKey, wrongType);
  EXPECT_EQ(makeStorage().load(), SpeechCustomConfig::defaultConfig());
  // Falling back does not overwrite the stored text, so the user's data stays as it was.
  EXPECT_EQ(storedText(Storage::kConfigKey), wrongType);
  bool failureLogged = false;
  for (const auto& record : logs_.records()) {
    // Keeps true once a record matches. The middle part requires the message to name the member
    // that failed.
    failureLogged = failureLogged ||
                    (record.message.starts_with("[SpeechConfigStorage] Failed to decode saved config data: ") &&
                     record.message.find("\"endpoint\"") != std::string::npos &&
                     record.message.ends_with(". Falling back to default."));
  }
  EXPECT_TRUE(failureLogged);

  // A new capture, so that the failure line from the first half cannot match.
  LogCapture logs;
  storeText(Storage::kConfigKey, R"({"provider":"Whisperer","modelName":"m"})");
  // Only the provider falls back; modelName is still taken from the text.
  EXPECT_EQ(makeStorage().load(), (SpeechCustomConfig{.appId = std::nullopt, .modelName = "m"}));
  EXPECT_FALSE(logs.contains("Failed to decode"));
}

TEST_F(SpeechConfigStorageTest, LegacyKeyIsMovedOnce) {
  storeText(Storage::kConfigKey, R"({"provider":"OpenAI","apiKey":"sk-legacy-speech","isCustomAPIEnabled":true})");
  auto storage = makeStorage();
  // This first load returns the key and moves it in the same step, as the next two checks show.
  EXPECT_EQ(storage.load().apiKey, "sk-legacy-speech");
  EXPECT_EQ(secretIn(Storage::kCredentialService, "apiKey"), "sk-legacy-speech");
  EXPECT_EQ(storedText(Storage::kConfigKey).find("sk-legacy-speech"), std::string::npos);

  // With the moved key deleted, a copy left in the JSON would come back on the next load.
  ASSERT_TRUE(keychain_.remove(Storage::kCredentialService, "apiKey").ok());
  EXPECT_EQ(storage.load().apiKey, "") << "nothing left to move again";
  expectNowhereInTheClear("sk-legacy-speech");
}

TEST_F(SpeechConfigStorageTest, ConsentFlagIsFalseUntilAgreed) {
  EXPECT_FALSE(makeStorage().hasAgreedToPrivacy());
  // Each step uses its own storage object, so the flag has to pass through the store, and consent
  // can be withdrawn again.
  makeStorage().setAgreedToPrivacy(true);
  EXPECT_TRUE(makeStorage().hasAgreedToPrivacy());
  makeStorage().setAgreedToPrivacy(false);
  EXPECT_FALSE(makeStorage().hasAgreedToPrivacy());
}

}  // namespace
}  // namespace mivela
