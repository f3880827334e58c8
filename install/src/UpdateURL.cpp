/*
 * Splits a text into scheme and host in one pass from left to right, after checking every
 * character. Each step shortens the remaining view, so the order of the cuts matters.
 */
#include "UpdateURL.h"

#include <cctype>

namespace mivela {
namespace {

bool isURLCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up are refused here, whatever isalnum says of them in the current locale.
  if (u >= 0x80 || std::isalnum(u)) return u < 0x80;
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
  return kAllowed.find(c) != std::string_view::npos;
}

bool isScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<UpdateURL> UpdateURL::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (!isURLCharacter(c)) return std::nullopt;
  }
  UpdateURL url;
  std::string_view rest = text;
  const auto colon = rest.find(':');
  // A colon after the first '/', '?' or '#' belongs to a later part, so "a/b:c" has no scheme.
  if (colon != std::string_view::npos && colon < rest.find_first_of("/?#") && isScheme(rest.substr(0, colon))) {
    url.scheme = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  if (!rest.starts_with("//")) return url;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    // Colons inside brackets aren't port marks: "[::1]:80" gives "[::1]". With no ']', npos + 1
    // wraps to 0 and the host stays absent.
    authority = authority.substr(0, authority.find(']') + 1);
  } else if (const auto port = authority.rfind(':'); port != std::string_view::npos) {
    authority = authority.substr(0, port);
  }
  if (!authority.empty()) url.host = std::string(authority);
  return url;
}

}  // namespace mivela
