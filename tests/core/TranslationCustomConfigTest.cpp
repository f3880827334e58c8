/*
 * Checks the tolerant decoding of the translation settings, field by field, and the encoding that
 * goes with it. As long as the text is a JSON object, a missing or wrongly typed field takes its
 * default and its neighbours keep their values; other text yields no value and an error. Encoding
 * leaves out absent optional keys, and its output must decode to an equal struct. The last test
 * fixes the provider names, endpoints and models that decoding and defaults rest on.
 */
#include "mivela/core/TranslationCustomConfig.h"

#include <gtest/gtest.h>

namespace mivela {
namespace {

// Numbers behave as if cut to a whole number: 7, -3 and 1.0 enable, 0.5 becomes 0 and does not.
// Text must match "1" or "true" in full, with the case of "true" ignored, so "01" and " 1" stay
// false. Arrays, objects and null count as false without failing the decoding.
TEST(TranslationCustomConfig, EnabledFlagAcceptsBooleanIntegerAndTextForms) {
  const struct {
    const char* value;  // JSON of "isCustomAPIEnabled"; null: key missing
    bool enabled;
  } cases[] = {
      {"true", true},    {"1", true},       {"7", true},       {"-3", true},      {"1.0", true},
      {"\"true\"", true}, {"\"TRUE\"", true}, {"\"True\"", true}, {"\"1\"", true},
      {"false", false},  {"0", false},      {"0.5", false},    {"\"0\"", false},  {"\"yes\"", false},
      {"\"01\"", false}, {"\" 1\"", false}, {"\"\"", false},   {"null", false},   {"[true]", false},
      {"{}", false},     {nullptr, false},
  };
  for (const auto& c : cases) {
    // A null pointer leaves the key out, while the text "null" writes the key with a JSON null;
    // both have to come out false.
    const std::string json =
        c.value ? std::string(R"({"provider":"Baidu","isCustomAPIEnabled":)") + c.value + "}" : R"({"provider":"Baidu"})";
    SCOPED_TRACE(json);
    auto decoded = TranslationCustomConfig::decode(json);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded.value->isCustomAPIEnabled, c.enabled);
    // The default provider is Custom, so this shows that an odd flag does not throw the whole
    // object back to the defaults.
    EXPECT_EQ(decoded.value->provider, TranslationProvider::baidu);
  }
}

TEST(TranslationCustomConfig, WrongOrMissingFieldsFallBackOneByOne) {
  const struct {
    const char* json;
    TranslationCustomConfig expected;
  } cases[] = {
      {"{}", TranslationCustomConfig::defaultConfig()},
      {R"({"provider":"Nobody"})", TranslationCustomConfig::defaultConfig()},
      {R"({"provider":3,"endpoint":5,"apiKey":[],"appId":7,"modelName":false,"sourceLanguage":9})",
       TranslationCustomConfig::defaultConfig()},
      {R"({"provider":"Google Gemini","modelName":"m","sourceLanguage":"zh","endpoint":"e","appId":"a"})",
       TranslationCustomConfig{.provider = TranslationProvider::gemini, .endpoint = "e", .appId = "a",
                               .modelName = "m", .sourceLanguage = "zh"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // An empty optional never equals a config, so a decoding that fails outright is caught here
    // too.
    EXPECT_EQ(TranslationCustomConfig::decode(c.json).value, c.expected);
  }
  // With no object there are no fields to fall back one by one, so the caller gets an error and
  // has to choose the default itself.
  for (const char* notAnObject : {"[]", "[{\"provider\":\"Baidu\"}]", "\"text\"", "not json", ""}) {
    SCOPED_TRACE(notAnObject);
    auto decoded = TranslationCustomConfig::decode(notAnObject);
    EXPECT_FALSE(decoded);
    EXPECT_FALSE(decoded.error.empty());
  }
}

TEST(TranslationCustomConfig, EncodesOptionalKeysOnlyWhenPresent) {
  auto plain = TranslationCustomConfig::defaultConfig().encode();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain.value->find("appId"), std::string::npos);
  EXPECT_EQ(plain.value->find("modelName"), std::string::npos);
  // The match includes the quotes and the colon with no space, so it also fixes the compact form
  // of the JSON.
  EXPECT_NE(plain.value->find(R"("provider":"Custom")"), std::string::npos);

  // modelName is left unset on purpose of the round trip: it must come back absent, not as an
  // empty text.
  const TranslationCustomConfig baidu{.provider = TranslationProvider::baidu, .endpoint = "e", .apiKey = "k",
                                      .appId = "2015063000000001", .sourceLanguage = "en",
                                      .isCustomAPIEnabled = true};
  auto encoded = baidu.encode();
  ASSERT_TRUE(encoded);
  // The digits must stay quoted. Written as a number, appId would be of the wrong type for decode
  // and fall back to its default.
  EXPECT_NE(encoded.value->find(R"("appId":"2015063000000001")"), std::string::npos);
  EXPECT_EQ(TranslationCustomConfig::decode(*encoded.value).value, baidu);
}

TEST(TranslationProvider, RawValuesAndDefaults) {
  EXPECT_EQ(translationProviderFromRawValue("Google Gemini"), TranslationProvider::gemini);
  // Names match in full, so a shortened one is unknown, and decode would then take the default
  // provider.
  EXPECT_EQ(translationProviderFromRawValue("Gemini"), std::nullopt);
  EXPECT_TRUE(defaultEndpoint(TranslationProvider::google)->ends_with("/language/translate/v2"));
  EXPECT_TRUE(defaultEndpoint(TranslationProvider::baidu)->ends_with("/api/trans/vip/translate"));
  EXPECT_TRUE(defaultEndpoint(TranslationProvider::gemini)->ends_with("/v1beta/openai/chat/completions"));
  EXPECT_EQ(defaultEndpoint(TranslationProvider::custom), std::nullopt);
  EXPECT_EQ(defaultModel(TranslationProvider::gemini), "gemini-3.5-flash");
  EXPECT_EQ(defaultModel(TranslationProvider::baidu), std::nullopt);
}

}  // namespace
}  // namespace mivela
