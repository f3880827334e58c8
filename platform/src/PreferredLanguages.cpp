#include "mivela/platform/PreferredLanguages.h"

#include <algorithm>
#include <cstdlib>

namespace mivela {

std::string languageTagFromLocaleName(std::string_view localeName) {
  // Drop the codeset and modifier: "zh_TW.UTF-8@variant" -> "zh_TW".
  localeName = localeName.substr(0, localeName.find_first_of(".@"));
  if (localeName.empty() || localeName == "C" || localeName == "POSIX") return {};
  std::string tag(localeName);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> languages;
  const auto add = [&](std::string_view name) {
    auto tag = languageTagFromLocaleName(name);
    if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end())
      languages.push_back(std::move(tag));
  };
  // LANGUAGE is a colon-separated priority list, and glibc honours it only
  // when a real locale is set; the first of the others is the locale itself.
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (locale && !languageTagFromLocaleName(locale).empty()) {
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
      std::string_view rest(list);
      while (!rest.empty()) {
        const auto colon = rest.find(':');
        add(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      }
    }
  }
  if (locale) add(locale);
  return languages;
}

}  // namespace mivela
