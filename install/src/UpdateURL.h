#pragma once
// The scheme and host of an address text, as a generic URL parser reads
// them (RFC 3986): no case is changed, and a relative reference ("?",
// "path") has neither. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace mivela {

struct UpdateURL {
  std::optional<std::string> scheme;
  std::optional<std::string> host;

  // Nothing when the text is empty or holds a character that no URL may
  // (spaces, quotes, angle brackets, non-ASCII, ...).
  static std::optional<UpdateURL> parse(std::string_view text);
};

}  // namespace mivela
