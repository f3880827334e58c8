#pragma once
// The settings address: "mivelakeyboard://settings" with an optional query
// item "tab" naming a settings page. Pure text rules; any thread.

#include <optional>
#include <string_view>

#include "mivela/app/SettingsTab.h"

namespace mivela {

inline constexpr std::string_view kSettingsURLScheme = "mivelakeyboard";
inline constexpr std::string_view kSettingsURLHost = "settings";

// The page an address asks for: nothing when its scheme is not exactly
// "mivelakeyboard" or its host not exactly "settings" (the address is then
// ignored); else the page named by the first query item "tab", or the input
// page when that item is missing, empty or names no page.
std::optional<SettingsTab> settingsTabForURL(std::string_view url);

}  // namespace mivela
