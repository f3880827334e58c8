/*
 * Finds out which settings tab a URL asks for. The scheme and the host must match exactly,
 * otherwise there is no result. Once they match, the answer is some tab: the one named in the
 * query, or the input tab when none is named or the name is unknown.
 */
#include "mivela/app/SettingsURL.h"

#include <string>

namespace mivela {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%74ab" decodes to "tab", as 7 * 16 + 4 is 116, the letter t. A broken or cut-off escape is
    // copied as it stands, and '+' is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::optional<SettingsTab> settingsTabForURL(std::string_view url) {
  const auto schemeEnd = url.find(':');
  if (schemeEnd == std::string_view::npos || url.substr(0, schemeEnd) != kSettingsURLScheme) return std::nullopt;
  std::string_view rest = url.substr(schemeEnd + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const auto hostEnd = rest.find_first_of("/?#");
  // With no delimiter hostEnd is npos, and the whole rest is the authority.
  const std::string_view authority = rest.substr(0, hostEnd);
  if (authority != kSettingsURLHost) return std::nullopt;

  SettingsTab tab = SettingsTab::input;
  if (hostEnd == std::string_view::npos) return tab;
  rest = rest.substr(hostEnd);
  const auto queryStart = rest.find('?');
  if (queryStart == std::string_view::npos) return tab;
  std::string_view query = rest.substr(queryStart + 1);
  // Drops a fragment, so that "tab=ai#top" reads as "tab=ai".
  query = query.substr(0, query.find('#'));
  while (true) {
    const auto itemEnd = query.find('&');
    const std::string_view item = query.substr(0, itemEnd);
    const auto equals = item.find('=');
    if (percentDecoded(item.substr(0, equals)) == "tab") {
      if (equals != std::string_view::npos) {
        // An unknown name leaves the default in place.
        if (const auto named = settingsTabFromRawValue(percentDecoded(item.substr(equals + 1)))) tab = *named;
      }
      break;  // only the first item named "tab" counts
    }
    if (itemEnd == std::string_view::npos) break;
    query.remove_prefix(itemEnd + 1);
  }
  return tab;
}

}  // namespace mivela
