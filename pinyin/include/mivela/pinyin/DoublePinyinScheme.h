#pragma once
// The seven double-pinyin layouts, stored in the settings by their raw value
// under "doublePinyinScheme". A plain value; any thread.

#include <array>
#include <optional>
#include <string_view>

namespace mivela {

class DoublePinyinConverter;

enum class DoublePinyinScheme { flypy, abc, natural, jiajia, sogou, mspy, ziguang };

// Every scheme, in declaration order.
inline constexpr std::array<DoublePinyinScheme, 7> kAllDoublePinyinSchemes{
    DoublePinyinScheme::flypy, DoublePinyinScheme::abc,  DoublePinyinScheme::natural, DoublePinyinScheme::jiajia,
    DoublePinyinScheme::sogou, DoublePinyinScheme::mspy, DoublePinyinScheme::ziguang};

// The stored text: "flypy", "abc", "natural", "jiajia", "sogou", "mspy", "ziguang".
std::string_view rawValue(DoublePinyinScheme scheme);
// The scheme whose raw value equals `raw` exactly (case-sensitive), else nothing.
std::optional<DoublePinyinScheme> doublePinyinSchemeFromRawValue(std::string_view raw);
// The localisation key of the scheme's display name ("Flypy", "Microsoft", ...);
// the settings layer looks it up in the chosen language.
std::string_view displayNameKey(DoublePinyinScheme scheme);
// The shared converter of the scheme.
const DoublePinyinConverter& doublePinyinConverter(DoublePinyinScheme scheme);

}  // namespace mivela
