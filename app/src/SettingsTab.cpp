/*
 * Holds the fixed facts about each settings tab in one table: its raw name, the key of its title
 * and its icon. Lookups by tab index the table directly, while the lookup by raw name searches it.
 * Titles are stored as keys and turned into text on request.
 */
#include "mivela/app/SettingsTab.h"

#include "mivela/core/Localization.h"

namespace mivela {
namespace {

struct TabInfo {
  SettingsTab tab;
  std::string_view raw;
  std::string_view titleKey;
  std::string_view icon;
};

// Rows must stand in the order of the enumerators' values, since info uses the value as index. A
// row out of place would give a tab its neighbour's name and icon.
constexpr TabInfo kTabs[] = {
    {SettingsTab::input, "input", "Settings_Tab_Input", "input-keyboard"},
    {SettingsTab::translation, "translation", "Lookup_And_English_Settings", "applications-internet"},
    {SettingsTab::voice, "voice", "Settings_Tab_Voice", "audio-input-microphone"},
    {SettingsTab::engine, "engine", "Settings_Tab_Engine", "preferences-system"},
    {SettingsTab::ai, "ai", "AI_Custom_Configuration", "applications-science"},
    {SettingsTab::appearance, "appearance", "Appearance_Theme", "preferences-desktop-theme"},
    {SettingsTab::history, "history", "History_Title", "document-open-recent"},
    {SettingsTab::lexicon, "lexicon", "Lexicon_Management", "accessories-dictionary"},
    {SettingsTab::shortcuts, "shortcuts", "Shortcut_Settings", "preferences-desktop-keyboard"},
    {SettingsTab::installGuide, "installGuide", "Install_Update_Guide_Title", "system-software-install"},
    {SettingsTab::about, "about", "About_Title", "help-about"},
};

const TabInfo& info(SettingsTab tab) { return kTabs[static_cast<std::size_t>(tab)]; }

}  // namespace

std::string_view rawValue(SettingsTab tab) { return info(tab).raw; }

// The match is exact, case included: "ai" is found, "AI" gives nullopt.
std::optional<SettingsTab> settingsTabFromRawValue(std::string_view text) {
  for (const auto& entry : kTabs) {
    if (entry.raw == text) return entry.tab;
  }
  return std::nullopt;
}

std::string_view titleKey(SettingsTab tab) { return info(tab).titleKey; }

// Localized on each call, so callers that keep the text must ask again after a language change.
std::string title(SettingsTab tab) { return localizedString(titleKey(tab)); }

std::string_view iconName(SettingsTab tab) { return info(tab).icon; }

}  // namespace mivela
