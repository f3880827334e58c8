/*
 * Pins down the JSON form of AICustomConfig and the fixed tables behind AIProvider. Decoding is
 * lenient about absent, null and unknown keys but strict about types, and it reports either a
 * value or an error. Encoding has to give text that decodes to an equal configuration.
 */
#include "mivela/core/AICustomConfig.h"

#include <gtest/gtest.h>

#include "mivela/core/AIProvider.h"

namespace mivela {
namespace {

// Whole numbers are judged by value, so 5.0 passes and 2.5 fails. 9223372036854775808 is 2^63, one
// more than a signed 64-bit integer can hold, and is refused rather than wrapped. Decoding sets no
// lower limit, so -2 passes.
TEST(AICustomConfig, DecodesMissingAndNullKeysToDefaultsAndRejectsWrongTypes) {
  const struct {
    const char* json;
    // An empty optional means that decoding must fail.
    std::optional<AICustomConfig> expected;
  } cases[] = {
      {"{}", AICustomConfig{.outputCount = 3}},
      {R"({"endpoint":null,"model":null,"outputCount":null})", AICustomConfig{.outputCount = 3}},
      {R"({"outputCount":5})", AICustomConfig{.outputCount = 5}},
      {R"({"outputCount":5.0})", AICustomConfig{.outputCount = 5}},
      {R"({"endpoint":"e","apiKey":"k","model":"m","systemPrompt":"你好","outputCount":-2,"extra":[1]})",
       AICustomConfig{.endpoint = "e", .apiKey = "k", .model = "m", .systemPrompt = "你好", .outputCount = -2}},
      {R"({"outputCount":"3"})", std::nullopt},
      {R"({"outputCount":2.5})", std::nullopt},
      {R"({"outputCount":true})", std::nullopt},
      {R"({"outputCount":9223372036854775808})", std::nullopt},
      {R"({"endpoint":1})", std::nullopt},
      {R"({"systemPrompt":{}})", std::nullopt},
      {"[]", std::nullopt},
      {"null", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto decoded = AICustomConfig::decode(c.json);
    EXPECT_EQ(decoded.value, c.expected);
    // The error text is empty exactly when a value is present, so callers may test either.
    EXPECT_EQ(decoded.error.empty(), c.expected.has_value());
  }
  EXPECT_NE(AICustomConfig::decode(R"({"outputCount":"3"})").error.find("outputCount"), std::string::npos);
}

TEST(AICustomConfig, EncodesAllFiveKeysAndRoundTrips) {
  // The line break and the quotes need JSON escapes and the model is multi-byte text, so the round
  // trip covers more than plain ASCII.
  const AICustomConfig config{.endpoint = "https://llm.example.org/v1", .apiKey = "k", .model = "模型",
                              .systemPrompt = "line\n\"quoted\"", .outputCount = 10};
  auto encoded = config.encode();
  ASSERT_TRUE(encoded) << encoded.error;
  for (const char* key : {"\"endpoint\"", "\"apiKey\"", "\"model\"", "\"systemPrompt\"", "\"outputCount\":10"}) {
    EXPECT_NE(encoded.value->find(key), std::string::npos) << key;
  }
  EXPECT_EQ(AICustomConfig::decode(*encoded.value).value, config);

  // Text that is not UTF-8 cannot become JSON; that is a failure, not a crash.
  EXPECT_FALSE(AICustomConfig{.model = "\xff\xfe"}.encode());
}

TEST(AIProvider, RawValuesAndDefaults) {
  EXPECT_EQ(aiProviderFromRawValue("Google Gemini"), AIProvider::google);
  EXPECT_EQ(aiProviderFromRawValue("google gemini"), std::nullopt);
  for (AIProvider provider : kAllAIProviders) EXPECT_EQ(aiProviderFromRawValue(rawValue(provider)), provider);
  EXPECT_EQ(defaultEndpoint(AIProvider::apple), "appleai");
  EXPECT_EQ(defaultEndpoint(AIProvider::custom), std::nullopt);
  EXPECT_EQ(defaultModel(AIProvider::aliyun), "qwen-max");
  for (AIProvider provider : kWebAIProviders) {
    SCOPED_TRACE(rawValue(provider));
    // Every web provider must have both an endpoint and an API domain, as both optionals are
    // dereferenced here without a check.
    const std::string endpoint(*defaultEndpoint(provider));
    EXPECT_TRUE(endpoint.starts_with("https://"));
    // Endpoints are matched to providers by this domain, so a default endpoint without it would
    // not be recognised as its own provider's.
    EXPECT_NE(endpoint.find(*apiDomain(provider)), std::string::npos);
  }
  EXPECT_TRUE(defaultEndpoint(AIProvider::google)->ends_with("/v1beta/openai/chat/completions"));
  EXPECT_TRUE(defaultEndpoint(AIProvider::deepseek)->ends_with(".com/chat/completions"));
}

}  // namespace
}  // namespace mivela
