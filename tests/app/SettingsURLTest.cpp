/*
 * Checks how a settings link is turned into a tab, and that the tabs' raw values convert back to
 * the same tabs. A link with the right scheme and host always yields a tab in these cases, while
 * others yield none.
 */
#include "mivela/app/SettingsURL.h"

#include <gtest/gtest.h>

namespace mivela {
namespace {

TEST(SettingsURL, PicksTheFirstTabItemAndFallsBackToTheInputPage) {
  const struct {
    const char* url;
    // Empty means the link is ignored, which differs from the input tab, the fallback for a
    // missing or unknown name. Names are compared after percent decoding, so "%61bout" gives
    // about, but by exact case, so "installguide" falls back to input.
    std::optional<SettingsTab> tab;
  } cases[] = {
      {"mivelakeyboard://settings?tab=engine", SettingsTab::engine},
      {"mivelakeyboard://settings", SettingsTab::input},
      {"mivelakeyboard://settings?tab=", SettingsTab::input},
      {"mivelakeyboard://settings?tab", SettingsTab::input},
      {"mivelakeyboard://settings?tab=nonexistent", SettingsTab::input},
      {"mivelakeyboard://settings?x=1&tab=voice&tab=about", SettingsTab::voice},
      {"mivelakeyboard://settings?tab=installGuide", SettingsTab::installGuide},
      {"mivelakeyboard://settings?tab=installguide", SettingsTab::input},
      {"mivelakeyboard://settings/?tab=about#top", SettingsTab::about},
      {"mivelakeyboard://settings?tab=%61bout", SettingsTab::about},
      // Ignored: another host or scheme.
      {"mivelakeyboard://open?tab=voice", std::nullopt},
      {"mivelakeyboard://Settings?tab=voice", std::nullopt},
      {"MivelaKeyboard://settings?tab=voice", std::nullopt},
      {"https://settings?tab=voice", std::nullopt},
      {"mivelakeyboard:settings?tab=voice", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(settingsTabForURL(test.url), test.tab) << test.url;
  }
}

TEST(SettingsTab, RawValuesAreExactAndInSidebarOrder) {
  // Converting there and back would fail if two tabs shared a raw value.
  for (const SettingsTab tab : kAllSettingsTabs) EXPECT_EQ(settingsTabFromRawValue(rawValue(tab)), tab);
  EXPECT_EQ(rawValue(kAllSettingsTabs.front()), "input");
  EXPECT_EQ(rawValue(kAllSettingsTabs.back()), "about");
  EXPECT_EQ(settingsTabFromRawValue("Input"), std::nullopt);
  EXPECT_EQ(settingsTabFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace mivela
