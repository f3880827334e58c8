#pragma once
// Looks user-visible texts up by key in the interface language: the one
// chosen in the settings ("appLanguage"), else Traditional Chinese for a
// Traditional Chinese system, else Simplified Chinese. Tables live in the
// bundles' "<language>.lproj/Localizable.json" (core/resources/README.md).
// Any thread; the language is decided afresh on every call.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

class Bundle;
class UserDefaults;

inline constexpr std::string_view kAppLanguageKey = "appLanguage";
inline constexpr std::string_view kStringTableFile = "Localizable.json";

// What the lookup consults. `defaults` (the settings that may hold
// "appLanguage") is required; any other absent member means the process's
// own: the system's preferred languages, Bundle::main().
struct LocalizationSources {
  const UserDefaults* defaults = nullptr;
  std::optional<std::vector<std::string>> preferredLanguages = std::nullopt;
  const Bundle* mainBundle = nullptr;
  // The bundle that holds this code; asked when the main bundle lacks the
  // language's folder.
  const Bundle* codeBundle = nullptr;
};

// The language folder's name: "appLanguage" when it is stored and a plain
// name ([A-Za-z0-9_-]), else "zh-Hant" when the first preferred language
// starts with "zh-Hant", "zh-HK" or "zh-TW", else "zh-Hans".
std::string localizationLanguage(const UserDefaults& defaults, const std::vector<std::string>& preferredLanguages);

// The text of `name` in the interface language, or `name` itself when the
// table has no such key. The first form reads the shared defaults suite;
// the second throws std::invalid_argument without `sources.defaults`.
std::string localizedString(std::string_view name);
std::string localizedString(std::string_view name, const LocalizationSources& sources);

// The text of `name` in the table of `language` (a folder name: "en",
// "zh-Hans", "zh-Hant") of the main bundle, or `name` itself when there is
// no such table or key. For texts resolved apart from the settings.
std::string localizedStringIn(std::string_view language, std::string_view name);

}  // namespace mivela
