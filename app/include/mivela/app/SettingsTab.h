#pragma once
// The pages of the settings window, in sidebar order. The raw value of a
// page is also its name in the settings address
// ("mivelakeyboard://settings?tab=<raw value>").

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mivela {

enum class SettingsTab {
  input,
  translation,
  voice,
  engine,
  ai,
  appearance,
  history,
  lexicon,
  shortcuts,
  installGuide,
  about,
};

inline constexpr std::array kAllSettingsTabs = {
    SettingsTab::input,   SettingsTab::translation, SettingsTab::voice,     SettingsTab::engine,
    SettingsTab::ai,      SettingsTab::appearance,  SettingsTab::history,   SettingsTab::lexicon,
    SettingsTab::shortcuts, SettingsTab::installGuide, SettingsTab::about,
};

std::string_view rawValue(SettingsTab tab);
// The page whose raw value is exactly `text` (letter case counts).
std::optional<SettingsTab> settingsTabFromRawValue(std::string_view text);
// The localisation key of the page's title.
std::string_view titleKey(SettingsTab tab);
// The page's title in the interface language, looked up on every call.
std::string title(SettingsTab tab);
// The name of the page's icon in the desktop's icon theme.
std::string_view iconName(SettingsTab tab);

}  // namespace mivela
