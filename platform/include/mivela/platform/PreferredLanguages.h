#pragma once
// The user's preferred interface languages as BCP 47 tags ("zh-TW", "en-US"),
// most preferred first, read from the locale environment on every call
// (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG). Any thread.

#include <string>
#include <string_view>
#include <vector>

namespace mivela {

std::vector<std::string> preferredLanguages();

// One POSIX locale name ("zh_TW.UTF-8", "sr_RS@latin") as a tag ("zh-TW",
// "sr-RS"); empty for "C", "POSIX" and empty names.
std::string languageTagFromLocaleName(std::string_view localeName);

}  // namespace mivela
