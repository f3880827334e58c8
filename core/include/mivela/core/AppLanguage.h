#pragma once
// The interface language chosen in the settings, stored by its raw value
// under "appLanguage" (also the name of its string-table folder). A plain
// value; any thread.

#include <array>
#include <optional>
#include <string_view>

namespace mivela {

enum class AppLanguage { english, simplifiedChinese, traditionalChinese };

// Every case, in declaration order.
inline constexpr std::array<AppLanguage, 3> kAllAppLanguages{AppLanguage::english, AppLanguage::simplifiedChinese,
                                                             AppLanguage::traditionalChinese};

constexpr std::string_view rawValue(AppLanguage value) {
  switch (value) {
    case AppLanguage::english:
      return "en";
    case AppLanguage::simplifiedChinese:
      return "zh-Hans";
    case AppLanguage::traditionalChinese:
      return "zh-Hant";
  }
  return "en";
}

// The case whose raw value is exactly `raw`, else nothing.
constexpr std::optional<AppLanguage> appLanguageFromRawValue(std::string_view raw) {
  for (AppLanguage value : kAllAppLanguages) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace mivela
