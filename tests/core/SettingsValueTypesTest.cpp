// The small value types of the settings: colours from hexadecimal text, the
// speech-rate multiplier and the effective speaking rate, and the enumerations'
// raw values.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "mivela/core/AppLanguage.h"
#include "mivela/core/CandidateFontSize.h"
#include "mivela/core/Color.h"
#include "mivela/core/DualCandidateOutputMode.h"
#include "mivela/core/SpeechRate.h"
#include "mivela/core/TTSCustomConfig.h"
#include "mivela/core/TTSMode.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

TEST(Color, FromHexByLengthOfTheTrimmedText) {
  struct Case {
    std::string hex;
    int red, green, blue, alpha;  // out of 255
  };
  const Case cases[] = {
      {"#FFF", 255, 255, 255, 255},
      {"5288fc", 82, 136, 252, 255},
      {"#5288fc", 82, 136, 252, 255},
      {"  5288fc \n", 82, 136, 252, 255},
      {"80FF0000", 255, 0, 0, 128},
      {"12345", 1, 1, 0, 1},        // no length rule: the nearly invisible fallback
      {"", 1, 1, 0, 1},
      {"GGGGGG", 0, 0, 0, 255},     // six characters, no hexadecimal digit: black
      {"0x12AB", 0, 18, 171, 255},  // the prefix counts as characters and is accepted by the scan
      {"##abc##", 170, 187, 204, 255},
      {"ab c", 1, 1, 0, 1},         // inner blanks stay and count
      {"12zz56", 0, 0, 0x12, 255},  // the scan stops at the first non-digit
      {"\u00e9abc\u00e9", 1, 1, 0, 1},  // accented letters are alphanumeric: five characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    const Color color = Color::fromHex(c.hex);
    EXPECT_DOUBLE_EQ(color.red, c.red / 255.0);
    EXPECT_DOUBLE_EQ(color.green, c.green / 255.0);
    EXPECT_DOUBLE_EQ(color.blue, c.blue / 255.0);
    EXPECT_DOUBLE_EQ(color.opacity, c.alpha / 255.0);
  }
  EXPECT_EQ(Color::accentBlue(), Color::fromHex("5288fc"));
  EXPECT_EQ(&Color::accentBlue(), &Color::accentBlue());
}

TEST(SpeechRate, MultiplierIsReadAsAFloatAndClamped) {
  auto defaults = UserDefaults::inMemory();
  EXPECT_FLOAT_EQ(speechRateMultiplier(*defaults), 1.0f);
  const std::pair<PropertyValue, float> cases[] = {
      {3.0, 2.0f}, {0.1, 0.5f}, {0.5, 0.5f}, {1.25, 1.25f}, {2, 2.0f}, {"1.5", 1.5f}, {"fast", 0.5f},
  };
  for (const auto& [stored, expected] : cases) {
    defaults->set("speechRateMultiplier", stored);
    EXPECT_FLOAT_EQ(speechRateMultiplier(*defaults), expected);
  }
}

TEST(SpeechRate, EffectiveSpeakingRateByProvider) {
  struct Case {
    TTSProvider provider;
    double speakingRate;
    float multiplier;
    double expected;
  };
  const Case cases[] = {
      {TTSProvider::baidu, 5, 1.5f, 8},     // 7.5 rounds away from zero
      {TTSProvider::baidu, 2.5, 1.0f, 3},
      {TTSProvider::baidu, 12, 2.0f, 15},
      {TTSProvider::baidu, -3, 1.0f, 0},
      {TTSProvider::google, 0.3, 0.5f, 0.25},
      {TTSProvider::google, 3.0, 2.0f, 4.0},
      {TTSProvider::gemini, 1.2, 1.5f, 1.2 * 1.5},
      {TTSProvider::custom, 1.0, 1.1f, static_cast<double>(1.1f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.provider)) + " " + std::to_string(c.speakingRate));
    TTSCustomConfig config;
    config.provider = c.provider;
    config.speakingRate = c.speakingRate;
    EXPECT_DOUBLE_EQ(effectiveSpeakingRate(config, c.multiplier), c.expected);
  }
}

TEST(SettingsEnumerations, RawValuesRoundTripAndUnknownOnesGiveNothing) {
  for (AppLanguage language : kAllAppLanguages) EXPECT_EQ(appLanguageFromRawValue(rawValue(language)), language);
  EXPECT_EQ(rawValue(AppLanguage::traditionalChinese), "zh-Hant");
  EXPECT_EQ(appLanguageFromRawValue("fr"), std::nullopt);
  for (CandidateFontSize size : kAllCandidateFontSizes) EXPECT_EQ(candidateFontSizeFromRawValue(rawValue(size)), size);
  EXPECT_EQ(rawValue(CandidateFontSize::size16), 4);
  EXPECT_EQ(candidateFontSizeFromRawValue(5), std::nullopt);
  EXPECT_EQ(rawValue(DualCandidateOutputMode::englishOnly), 2);
  EXPECT_EQ(ttsModeFromRawValue("local"), TTSMode::local);
  EXPECT_EQ(ttsModeFromRawValue("Local"), std::nullopt);
}

}  // namespace
}  // namespace mivela
