/*
 * Checks the JSON coding of SpeechCustomConfig, its description for logs and the table of defaults
 * for each provider. Decoding is lenient about the provider alone: an unknown or mistyped one
 * becomes the default, while any other member of the wrong type fails the whole configuration.
 * Missing and null members count as absent.
 */
#include "mivela/core/SpeechCustomConfig.h"

#include <gtest/gtest.h>

namespace mivela {
namespace {

TEST(SpeechCustomConfig, UnknownProviderFallsBackButOtherWrongTypesFailTheWhole) {
  // A case without an expected value must fail to decode. The others spell out an absent appId
  // because a missing key decodes to no value, whereas the default configuration holds an empty
  // text.
  const struct {
    const char* json;
    std::optional<SpeechCustomConfig> expected;
  } cases[] = {
      {"{}", SpeechCustomConfig{.appId = std::nullopt}},
      {R"({"provider":"Nobody"})", SpeechCustomConfig{.appId = std::nullopt}},
      {R"({"provider":42,"endpoint":null,"isCustomAPIEnabled":null})", SpeechCustomConfig{.appId = std::nullopt}},
      {R"({"provider":"Groq","endpoint":"e","apiKey":"k","appId":"","modelName":"m","isCustomAPIEnabled":true})",
       SpeechCustomConfig{.provider = SpeechProvider::groq, .endpoint = "e", .apiKey = "k", .appId = "",
                          .modelName = "m", .isCustomAPIEnabled = true}},
      {R"({"provider":"智谱 AI"})", SpeechCustomConfig{.provider = SpeechProvider::zhipu, .appId = std::nullopt}},
      {R"({"provider":"OpenAI","endpoint":5})", std::nullopt},
      {R"({"apiKey":false})", std::nullopt},
      {R"({"appId":1})", std::nullopt},
      {R"({"modelName":["m"]})", std::nullopt},
      {R"({"isCustomAPIEnabled":"true"})", std::nullopt},
      {R"({"isCustomAPIEnabled":1})", std::nullopt},
      {"[]", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto decoded = SpeechCustomConfig::decode(c.json);
    EXPECT_EQ(decoded.value, c.expected);
    // Value and error exclude each other: the error is empty exactly when a value was decoded.
    EXPECT_EQ(decoded.error.empty(), c.expected.has_value());
  }
}

TEST(SpeechCustomConfig, DefaultEncodesAnEmptyAppIdAndNoModel) {
  auto encoded = SpeechCustomConfig::defaultConfig().encode();
  ASSERT_TRUE(encoded);
  // The empty appId has to be written. Left out, it would decode as absent, and the comparison
  // with the default at the end would fail.
  EXPECT_NE(encoded.value->find(R"("appId":"")"), std::string::npos);
  // An absent model is omitted altogether, not written as null.
  EXPECT_EQ(encoded.value->find("modelName"), std::string::npos);
  EXPECT_EQ(SpeechCustomConfig::decode(*encoded.value).value, SpeechCustomConfig::defaultConfig());
}

TEST(SpeechCustomConfig, LogDescriptionNamesNoCredentialOrQuery) {
  // Puts a secret in the query as well as in both credential members. The query is cut after its
  // question mark, so recognize?key=AIzaSecret becomes recognize?…, and apiKey and appId are not
  // mentioned at all.
  const SpeechCustomConfig config{.provider = SpeechProvider::google,
                                  .endpoint = "https://speech.example.com/v1/speech:recognize?key=AIzaSecret",
                                  .apiKey = "sk-described",
                                  .appId = "app-secretish",
                                  .modelName = "latest_long",
                                  .isCustomAPIEnabled = true};
  const std::string text = config.logDescription();
  EXPECT_EQ(text,
            "SpeechCustomConfig(provider: Google, endpoint: https://speech.example.com/v1/speech:recognize?…, "
            "modelName: latest_long, isCustomAPIEnabled: true)");
  // An absent model is spelled out as none, while an empty endpoint leaves nothing after its
  // label.
  EXPECT_EQ(SpeechCustomConfig{}.logDescription(),
            "SpeechCustomConfig(provider: Custom, endpoint: , modelName: none, isCustomAPIEnabled: false)");
}

TEST(SpeechProvider, TableOfDefaults) {
  // Adding or removing a provider has to change this number too.
  EXPECT_EQ(kAllSpeechProviders.size(), 9u);
  for (SpeechProvider provider : kAllSpeechProviders) {
    SCOPED_TRACE(rawValue(provider));
    EXPECT_EQ(speechProviderFromRawValue(rawValue(provider)), provider);
    // Custom is the one provider without an endpoint or a key page, so callers must be ready for
    // an empty optional.
    EXPECT_EQ(defaultEndpoint(provider).has_value(), provider != SpeechProvider::custom);
    EXPECT_EQ(apiKeyPageURL(provider).has_value(), provider != SpeechProvider::custom);
  }
  // These names are also what configurations store. After a rename, a saved one would no longer be
  // recognised and would decode with the default provider.
  EXPECT_EQ(rawValue(SpeechProvider::siliconflow), "硅基流动 (SiliconFlow)");
  EXPECT_EQ(rawValue(SpeechProvider::dashscope), "阿里通义 (DashScope)");
  EXPECT_EQ(defaultModel(SpeechProvider::google), "") << "the Google request names no model";
  // Custom has a model to start with, although it has no endpoint.
  EXPECT_EQ(defaultModel(SpeechProvider::custom), "whisper-1");
  EXPECT_TRUE(defaultEndpoint(SpeechProvider::zhipu)->ends_with("/api/paas/v4/audio/transcriptions"));
  EXPECT_TRUE(defaultEndpoint(SpeechProvider::google)->ends_with("/v1/speech:recognize"));
  EXPECT_TRUE(apiKeyPageURL(SpeechProvider::deepinfra)->ends_with("/dash/api_keys"));
}

}  // namespace
}  // namespace mivela
