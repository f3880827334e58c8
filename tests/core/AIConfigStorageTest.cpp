/*
 * Checks how AIConfigStorage splits an AI configuration between the defaults store and the
 * credential store, and how it puts the parts together again. Tests seed the defaults directly or
 * through the storage's setters, call the storage, then look both at the returned value and at
 * what is left in each store. The stores outlive any single storage object, so a second storage or
 * a direct write can play another program. Outages are simulated by switching the credential store
 * to failing around chosen calls, and the position of those switches decides what each later check
 * proves.
 */
#include "mivela/core/AIConfigStorage.h"

#include <gtest/gtest.h>

#include "ConfigStoreTestSupport.h"

namespace mivela {
namespace {

const std::string kDeepSeekEndpoint = "https://api.deepseek.com/chat/completions";

// Storages made within one test share these stores, so what one saves another can load, and
// setFailing affects a storage that already exists.
class AIConfigStorageTest : public test::ConfigStoreTest {
 protected:
  AIConfigStorage makeStorage() {
    // The stub marks every looked-up text with a prefix, so a test can tell a localised string
    // from the bare key: Default_System_Prompt comes back as "localised Default_System_Prompt".
    return AIConfigStorage(defaults_, credentials_, AIConfigStorageOptions{.localize = [](std::string_view key) {
                             return "localised " + std::string(key);
                           }});
  }

  // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper: the
  // calling test carries on with the dictionary unset.
  void storeDictionary(std::string_view key, PropertyValue::Dictionary dictionary) {
    ASSERT_TRUE(defaults_->set(key, PropertyValue(std::move(dictionary))));
  }

  // A missing dictionary, a missing entry and an entry that is not text all give nullopt, so that
  // result alone does not say which of them applied.
  std::optional<std::string> dictionaryEntry(std::string_view key, std::string_view entry) const {
    auto dictionary = defaults_->dictionaryForKey(key);
    if (!dictionary) return std::nullopt;
    auto it = dictionary->find(std::string(entry));
    if (it == dictionary->end() || !it->second.asString()) return std::nullopt;
    return *it->second.asString();
  }
};

// Case counts for the Apple marker but not for the web domains, which is why "APPLEAI" is custom
// while the upper-case OpenAI address is still openai. The name "openai" inside another host is
// not enough either: without the full API domain the endpoint stays custom.
TEST(AIConfigStorageProvider, RecognisesTheProviderOfAnEndpoint) {
  const struct {
    const char* endpoint;
    AIProvider provider;
  } cases[] = {
      {"appleai", AIProvider::apple},
      {"APPLEAI", AIProvider::custom},
      {"https://api.openai.com/v1/chat/completions", AIProvider::openai},
      {"HTTPS://API.OPENAI.COM/V1/CHAT/COMPLETIONS", AIProvider::openai},
      {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions?alt=sse", AIProvider::google},
      {"https://api.anthropic.com/v1/messages", AIProvider::claude},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", AIProvider::aliyun},
      {kDeepSeekEndpoint.c_str(), AIProvider::deepseek},
      // A proxy is recognised by the API domain anywhere in it, path included.
      {"https://proxy.example.net/anthropic.com/v1/messages", AIProvider::claude},
      {"https://gateway.example.net/DeepSeek.com/chat", AIProvider::deepseek},
      {"https://my-openai-proxy.example.net/v1/chat/completions", AIProvider::custom},
      {"", AIProvider::custom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    EXPECT_EQ(AIConfigStorage::provider(c.endpoint), c.provider);
  }
}

TEST_F(AIConfigStorageTest, SaveAndLoadRoundTripWithTheKeyOnlyInTheSecretService) {
  const std::string secret = "sk-ai-roundtrip-1f2e3d4c5b6a";
  LogCapture logs;
  {
    // The first storage is destroyed at the end of this scope, so the checks below can only see
    // what reached the stores.
    auto storage = makeStorage();
    AICustomConfig config{.endpoint = kDeepSeekEndpoint,
                          .apiKey = secret,
                          .model = "deepseek-reasoner",
                          .systemPrompt = "Be brief.",
                          .outputCount = 5};
    ASSERT_TRUE(storage.saveConfig(config, AIProvider::deepseek));
  }
  // The provider's raw value "DeepSeek" serves three times: as the account in the credential
  // service, as the active provider and as the entry in the models dictionary. Changing a raw
  // value would orphan all three.
  EXPECT_EQ(secretIn(AIConfigStorage::kCredentialService, "DeepSeek"), secret);
  EXPECT_EQ(defaults_->stringForKey(AIConfigStorage::kActiveProviderKey), "DeepSeek");
  EXPECT_EQ(dictionaryEntry(AIConfigStorage::kProviderModelsKey, "DeepSeek"), "deepseek-reasoner");
  auto stored = AICustomConfig::decode(storedText(AIConfigStorage::kConfigKey));
  ASSERT_TRUE(stored) << stored.error;
  EXPECT_EQ(stored.value->apiKey, "");
  // Decoding turns an absent key into an empty one, so the check above cannot tell the two apart.
  // The raw text shows that the field is written, with an empty value.
  EXPECT_NE(storedText(AIConfigStorage::kConfigKey).find("\"apiKey\":\"\""), std::string::npos);

  // A second store on the same defaults and keyring, as the other program.
  auto other = makeStorage();
  const AICustomConfig loaded = other.loadConfig();
  EXPECT_EQ(loaded, (AICustomConfig{.endpoint = kDeepSeekEndpoint,
                                    .apiKey = secret,
                                    .model = "deepseek-reasoner",
                                    .systemPrompt = "Be brief.",
                                    .outputCount = 5}));
  expectNowhereInTheClear(secret);
}

TEST_F(AIConfigStorageTest, StoredActiveProviderOverridesTheStoredEndpoint) {
  auto storage = makeStorage();
  // The JSON is written directly because saveConfig would also record an active provider, and this
  // test has to set that separately.
  storeText(AIConfigStorage::kConfigKey,
            R"({"endpoint":"https://llm.example.org/v1/chat","apiKey":"","model":"my-model",)"
            R"("systemPrompt":"Role","outputCount":7})");
  ASSERT_TRUE(defaults_->set(AIConfigStorage::kActiveProviderKey, PropertyValue("DeepSeek")));
  ASSERT_TRUE(storage.setAPIKey("sk-deepseek-77", AIProvider::deepseek));

  AICustomConfig loaded = storage.loadConfig();
  // Endpoint, model and key follow the active provider: with no model stored for DeepSeek its
  // default replaces "my-model". The prompt "Role" and the count 7 belong to no provider and come
  // from the stored JSON.
  EXPECT_EQ(loaded, (AICustomConfig{.endpoint = kDeepSeekEndpoint,
                                    .apiKey = "sk-deepseek-77",
                                    .model = "deepseek-chat",
                                    .systemPrompt = "Role",
                                    .outputCount = 7}));

  // An active provider that is no raw value: the endpoint decides (custom).
  ASSERT_TRUE(defaults_->set(AIConfigStorage::kActiveProviderKey, PropertyValue("Nobody")));
  ASSERT_TRUE(storage.setEndpoint("https://llm.example.org/v1/chat", AIProvider::custom));
  loaded = storage.loadConfig();
  EXPECT_EQ(loaded.endpoint, "https://llm.example.org/v1/chat");
  // The key saved above belongs to DeepSeek. Custom has none of its own, and a key must not leak
  // from one provider to another.
  EXPECT_EQ(loaded.apiKey, "");
  EXPECT_EQ(loaded.model, "my-model") << "custom has no default model, so the config's own stays";
}

TEST_F(AIConfigStorageTest, MissingOrUndecodableConfigurationLoadsTheDefault) {
  auto storage = makeStorage();
  const AICustomConfig expectedDefault{
      .endpoint = "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions",
      .apiKey = "",
      .model = "qwen-max",
      .systemPrompt = "localised Default_System_Prompt",
      .outputCount = 3};
  // Nothing is stored yet, so both calls must build the same value. The prompt comes from the
  // localize callback.
  EXPECT_EQ(storage.defaultConfig(), expectedDefault);
  EXPECT_EQ(storage.loadConfig(), expectedDefault);

  // The model is valid here, so a decoder that kept the good fields would give "kept?" instead of
  // the default model.
  storeText(AIConfigStorage::kConfigKey, R"({"outputCount":"3","model":"kept?"})");
  EXPECT_EQ(storage.loadConfig(), expectedDefault) << "a wrongly typed key fails the whole decoding";
  storeText(AIConfigStorage::kConfigKey, "not json");
  EXPECT_EQ(storage.loadConfig(), expectedDefault);

  // An empty object decodes to empty fields and 3 results, then resolves for
  // the endpoint's provider (custom, with nothing stored).
  storeText(AIConfigStorage::kConfigKey, "{}");
  // An object that decodes is not swapped for the default configuration: the prompt stays empty
  // instead of becoming the localised text.
  EXPECT_EQ(storage.loadConfig(), (AICustomConfig{.outputCount = 3}));
  EXPECT_EQ(storedText(AIConfigStorage::kConfigKey), "{}") << "loading never rewrites the stored value";
}

TEST_F(AIConfigStorageTest, ModelAndEndpointDictionaries) {
  auto storage = makeStorage();
  // With nothing stored, each lookup falls back to the provider's built-in value, and custom,
  // which has none, gives an empty string.
  EXPECT_EQ(storage.model(AIProvider::openai), "gpt-4o");
  EXPECT_EQ(storage.model(AIProvider::custom), "");
  EXPECT_EQ(storage.endpoint(AIProvider::apple), "appleai");
  EXPECT_EQ(storage.endpoint(AIProvider::custom), "");

  // A stored empty model is the provider's model, so resolution keeps the
  // configuration's own.
  ASSERT_TRUE(storage.setModel("", AIProvider::openai));
  // The same call gave "gpt-4o" while no entry existed, so an empty entry counts as stored and
  // does not trigger the fallback.
  EXPECT_EQ(storage.model(AIProvider::openai), "");
  EXPECT_EQ(storage.resolveConfig(AICustomConfig{.model = "from-config"}, AIProvider::openai).model, "from-config");

  // A dictionary holding a non-text value reads as empty and is replaced by
  // the next setter.
  storeDictionary(AIConfigStorage::kProviderModelsKey, {{"OpenAI", PropertyValue("gpt-x")}, {"Bad", PropertyValue(3)}});
  // The number under "Bad" hides the valid "gpt-x" as well, hence the built-in model. The next
  // setter then starts from an empty dictionary, which leaves the Claude entry alone in it.
  EXPECT_EQ(storage.model(AIProvider::openai), "gpt-4o");
  ASSERT_TRUE(storage.setModel("claude-x", AIProvider::claude));
  EXPECT_EQ(defaults_->dictionaryForKey(AIConfigStorage::kProviderModelsKey),
            (PropertyValue::Dictionary{{"Anthropic Claude", PropertyValue("claude-x")}}));

  storeDictionary(AIConfigStorage::kProviderEndpointsKey, {{"Custom", PropertyValue(true)}});
  EXPECT_EQ(storage.endpoint(AIProvider::custom), "");
  ASSERT_TRUE(storage.setEndpoint("https://llm.example.org", AIProvider::custom));
  EXPECT_EQ(storage.endpoint(AIProvider::custom), "https://llm.example.org");
  EXPECT_EQ(storage.endpoint(AIProvider::openai), "https://api.openai.com/v1/chat/completions")
      << "web providers never use a stored endpoint";
}

// Reading a key is what triggers the move: the legacy entry is returned, saved as an item in the
// credential service and removed from the defaults, one provider at a time.
TEST_F(AIConfigStorageTest, LegacyKeyIsMovedIntoTheSecretServiceOnceAndNeverAgain) {
  auto storage = makeStorage();
  const std::string legacy = "sk-legacy-openai-9a8b7c";
  storeDictionary(AIConfigStorage::kProviderKeysKey,
                  {{"OpenAI", PropertyValue(legacy)}, {"DeepSeek", PropertyValue("sk-legacy-deepseek")}});

  EXPECT_EQ(storage.apiKey(AIProvider::openai), legacy);
  EXPECT_EQ(secretIn(AIConfigStorage::kCredentialService, "OpenAI"), legacy);
  EXPECT_EQ(dictionaryEntry(AIConfigStorage::kProviderKeysKey, "OpenAI"), std::nullopt) << "no longer in the clear";
  EXPECT_EQ(dictionaryEntry(AIConfigStorage::kProviderKeysKey, "DeepSeek"), "sk-legacy-deepseek")
      << "other providers move when they are read";

  // Once moved, the item is the only source: a newer key there is never
  // overwritten by the old one again.
  ASSERT_TRUE(keychain_.save(AIConfigStorage::kCredentialService, "OpenAI", "sk-newer").ok());
  EXPECT_EQ(storage.apiKey(AIProvider::openai), "sk-newer");
  EXPECT_EQ(storage.apiKey(AIProvider::openai), "sk-newer");

  // Clearing leaves no key anywhere to fall back to.
  ASSERT_TRUE(storage.setAPIKey("", AIProvider::openai));
  EXPECT_EQ(storage.apiKey(AIProvider::openai), "");
  // Clearing deletes the item. An item holding empty text would be found and give a different
  // status.
  EXPECT_EQ(keychain_.read(AIConfigStorage::kCredentialService, "OpenAI").status,
            CredentialStore::Status::itemNotFound);
  // Only the OpenAI key is checked, since the DeepSeek one was never read and still sits in the
  // legacy dictionary.
  expectNowhereInTheClear(legacy);
}

TEST_F(AIConfigStorageTest, LegacyKeyBesideAnItemIsDroppedAndKeptWhileTheServiceIsDown) {
  auto storage = makeStorage();
  storeDictionary(AIConfigStorage::kProviderKeysKey,
                  {{"OpenAI", PropertyValue("sk-stale")}, {"Google Gemini", PropertyValue("sk-gemini-old")}});
  ASSERT_TRUE(keychain_.save(AIConfigStorage::kCredentialService, "OpenAI", "sk-current").ok());

  // When both places hold a key the item wins, and the same read removes the stale entry without
  // copying it over.
  EXPECT_EQ(storage.apiKey(AIProvider::openai), "sk-current");
  EXPECT_EQ(dictionaryEntry(AIConfigStorage::kProviderKeysKey, "OpenAI"), std::nullopt);

  // While no Secret Service answers the old key is still used and not lost.
  credentials_.setFailing(true);
  EXPECT_EQ(storage.apiKey(AIProvider::google), "sk-gemini-old");
  EXPECT_EQ(dictionaryEntry(AIConfigStorage::kProviderKeysKey, "Google Gemini"), "sk-gemini-old");
  credentials_.setFailing(false);
  // The first read after the outage completes the move that the failed one had to leave undone.
  EXPECT_EQ(storage.apiKey(AIProvider::google), "sk-gemini-old");
  EXPECT_EQ(secretIn(AIConfigStorage::kCredentialService, "Google Gemini"), "sk-gemini-old");
  EXPECT_EQ(dictionaryEntry(AIConfigStorage::kProviderKeysKey, "Google Gemini"), std::nullopt);
}

// A failed read and a deliberate clearing both hand saveConfig an empty key. The storage can tell
// them apart only by what it remembers of its earlier reads, so the whole test must use one
// storage object.
TEST_F(AIConfigStorageTest, SavingAfterAFailedKeyReadKeepsTheStoredKey) {
  auto storage = makeStorage();
  // No provider is passed, yet the key lands under "DeepSeek", the provider this endpoint belongs
  // to.
  ASSERT_TRUE(storage.saveConfig(AICustomConfig{.endpoint = kDeepSeekEndpoint, .apiKey = "sk-keep-me"}));

  credentials_.setFailing(true);
  AICustomConfig loaded = storage.loadConfig();
  EXPECT_EQ(loaded.apiKey, "");
  credentials_.setFailing(false);
  loaded.systemPrompt = "changed while the key was unreadable";
  ASSERT_TRUE(storage.saveConfig(loaded));
  EXPECT_EQ(secretIn(AIConfigStorage::kCredentialService, "DeepSeek"), "sk-keep-me");
  EXPECT_TRUE(logs_.contains("[AIConfigStorage] Kept the key in credential storage"));

  // Once the key was shown, saving an empty one clears it.
  AICustomConfig shown = storage.loadConfig();
  ASSERT_EQ(shown.apiKey, "sk-keep-me");
  shown.apiKey.clear();
  ASSERT_TRUE(storage.saveConfig(shown));
  EXPECT_EQ(secretIn(AIConfigStorage::kCredentialService, "DeepSeek"), "<none>");
}

TEST_F(AIConfigStorageTest, KeyThatCannotBeStoredFailsVisiblyAndStaysOutOfTheDefaults) {
  auto storage = makeStorage();
  const std::string secret = "sk-unstorable-5e4d3c";
  credentials_.setFailing(true);
  // The false result does not mean that nothing was written: the active provider and the model are
  // stored all the same, as the checks below show.
  EXPECT_FALSE(storage.saveConfig(AICustomConfig{.endpoint = kDeepSeekEndpoint, .apiKey = secret, .model = "m"}));
  EXPECT_TRUE(logs_.contains("[AIConfigStorage] Failed to save the key to credential storage"));
  EXPECT_TRUE(logs_.contains(test::SwitchableCredentialStore::kOutage));
  // The service has to answer again before the loads below. Otherwise an empty key could just mean
  // another failed read, not that no key was stored.
  credentials_.setFailing(false);
  // The rest of the configuration is stored.
  EXPECT_EQ(defaults_->stringForKey(AIConfigStorage::kActiveProviderKey), "DeepSeek");
  EXPECT_EQ(storage.loadConfig().model, "m");
  EXPECT_EQ(storage.loadConfig().apiKey, "");
  expectNowhereInTheClear(secret);
}

TEST_F(AIConfigStorageTest, VoicePromptDefaultsAndReplacesOnlyTheEarlierDefault) {
  auto storage = makeStorage();
  const std::string& defaultPrompt = AIConfigStorage::defaultVoicePrompt();
  // The size counts UTF-8 bytes, not characters.
  EXPECT_EQ(defaultPrompt.size(), 929u);
  // The full stop "。" takes three bytes in UTF-8, so index 2 is its last byte, and the prompt must
  // end with exactly that byte.
  EXPECT_EQ(defaultPrompt.back(), static_cast<char>("。"[2]));
  EXPECT_EQ(storage.voicePrompt(), defaultPrompt);
  EXPECT_FALSE(defaults_->objectForKey(AIConfigStorage::kVoicePromptKey)) << "the default is not stored";

  ASSERT_TRUE(defaults_->set(AIConfigStorage::kVoicePromptKey,
                             PropertyValue("You are a speech-to-text cleanup assistant. Fix the text.")));
  EXPECT_EQ(storage.voicePrompt(), defaultPrompt);
  // Unlike the unset case above, replacing the earlier default writes the new text to the
  // defaults.
  EXPECT_EQ(defaults_->stringForKey(AIConfigStorage::kVoicePromptKey), defaultPrompt);

  // An empty prompt counts as the user's own choice and must not be mistaken for an unset one.
  for (const char* own : {"Tidy this up.", ""}) {
    ASSERT_TRUE(defaults_->set(AIConfigStorage::kVoicePromptKey, PropertyValue(own)));
    EXPECT_EQ(storage.voicePrompt(), own);
    EXPECT_EQ(defaults_->stringForKey(AIConfigStorage::kVoicePromptKey), own);
  }
}

}  // namespace
}  // namespace mivela
