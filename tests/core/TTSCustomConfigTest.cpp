/*
 * Pins the JSON form of the text-to-speech settings and the fixed lists behind the providers.
 * Decoding runs over a table in which absent or null fields take defaults, while an unknown
 * provider or a wrongly typed field fails the whole object. Encoding is checked by feeding its
 * output back to decode and comparing whole structs. The provider part compares voice lists,
 * endpoints, models and raw names as literals, so a change to one of those values must be made
 * here too.
 */
#include "mivela/core/TTSCustomConfig.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace mivela {
namespace {

TEST(TTSCustomConfig, DecodingTable) {
  const struct {
    const char* json;
    // Empty means that decode must refuse the text as a whole: a number for appId is not quietly
    // replaced by a default.
    std::optional<TTSCustomConfig> expected;
  } cases[] = {
      // An empty object is the custom provider, unlike defaultConfig().
      {"{}", TTSCustomConfig{.provider = TTSProvider::custom}},
      {R"({"provider":null,"pitch":null,"voiceName":null})", TTSCustomConfig{.provider = TTSProvider::custom}},
      {R"({"provider":"Baidu","speakingRate":5,"pitch":7.5,"voiceName":"103","audioFormat":"WAV"})",
       TTSCustomConfig{.provider = TTSProvider::baidu, .voiceName = "103", .speakingRate = 5.0, .pitch = 7.5,
                       .audioFormat = "WAV"}},
      {R"({"provider":"Google Gemini","modelName":"m","languageCode":"zh-CN","isCustomAPIEnabled":true})",
       TTSCustomConfig{.provider = TTSProvider::gemini, .isCustomAPIEnabled = true, .languageCode = "zh-CN",
                       .modelName = "m"}},
      {R"({"provider":"Nobody"})", std::nullopt},
      {R"({"provider":1})", std::nullopt},
      {R"({"provider":"Google","speakingRate":"fast"})", std::nullopt},
      {R"({"isCustomAPIEnabled":0})", std::nullopt},
      {R"({"appId":2})", std::nullopt},
      {"[]", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto decoded = TTSCustomConfig::decode(c.json);
    EXPECT_EQ(decoded.value, c.expected);
    // Value and error exclude each other: {} gives a value and no error text, [] gives no value
    // and some error text.
    EXPECT_EQ(decoded.error.empty(), c.expected.has_value());
  }
  EXPECT_EQ(TTSCustomConfig::defaultConfig().provider, TTSProvider::google);
}

TEST(TTSCustomConfig, EncodesOptionalsOnlyWhenPresentAndRoundTrips) {
  auto plain = TTSCustomConfig::defaultConfig().encode();
  ASSERT_TRUE(plain);
  // Looks for the bare name anywhere in the text, so a default value containing one of these words
  // would fail this as well.
  for (const char* key : {"appId", "voiceName", "modelName"}) EXPECT_EQ(plain.value->find(key), std::string::npos);
  EXPECT_EQ(TTSCustomConfig::decode(*plain.value).value, TTSCustomConfig::defaultConfig());

  // The text fields all differ, so two fields swapped on the way out or in break the equality.
  // 0.25 and -2.0 are exact in binary, which lets the doubles be compared without a tolerance.
  const TTSCustomConfig full{.provider = TTSProvider::baidu, .endpoint = "e", .apiKey = "k", .appId = "s",
                             .isCustomAPIEnabled = true, .languageCode = "zh-CN", .voiceName = "4",
                             .speakingRate = 0.25, .pitch = -2.0, .audioFormat = "PCM", .modelName = "x"};
  auto encoded = full.encode();
  ASSERT_TRUE(encoded);
  EXPECT_EQ(TTSCustomConfig::decode(*encoded.value).value, full);
}

TEST(TTSProvider, VoiceOptions) {
  const auto gemini = voiceOptions(TTSProvider::gemini);
  ASSERT_EQ(gemini.size(), 10u);
  EXPECT_EQ(gemini.front(), (TTSVoiceOption{"Zephyr", "Zephyr"}));
  for (const auto& option : gemini) EXPECT_EQ(option.name, option.value);
  EXPECT_TRUE(voiceOptions(TTSProvider::custom).empty());

  std::vector<std::string> baiduValues;
  for (const auto& option : voiceOptions(TTSProvider::baidu)) baiduValues.push_back(option.id());
  EXPECT_EQ(baiduValues, (std::vector<std::string>{"0", "1", "3", "4", "103", "106", "110", "111"}));

  const auto google = voiceOptions(TTSProvider::google);
  ASSERT_EQ(google.size(), 11u);
  EXPECT_EQ(google[8], (TTSVoiceOption{"Neural2 Female A", "Neural2-C"}));
  const std::unordered_set<TTSVoiceOption> distinct(google.begin(), google.end());
  EXPECT_EQ(distinct.size(), 11u);
  // Shares its name with google[8] but not its value; a hash and equality by name alone would give
  // 1.
  EXPECT_EQ(distinct.count(TTSVoiceOption{"Neural2 Female A", "Neural2-D"}), 0u) << "hashed and equal by both";

  EXPECT_TRUE(defaultEndpoint(TTSProvider::baidu)->ends_with("/text2audio"));
  EXPECT_EQ(defaultModel(TTSProvider::gemini), "gemini-2.5-flash-preview-tts");
  EXPECT_EQ(ttsProviderFromRawValue("Google Gemini"), TTSProvider::gemini);
}

}  // namespace
}  // namespace mivela
