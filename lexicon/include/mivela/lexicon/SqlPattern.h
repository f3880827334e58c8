#pragma once
// Escaping of user text placed inside SQL LIKE and GLOB patterns, so that its
// characters match only themselves. Pure; any thread.

#include <string>
#include <string_view>

namespace mivela {

class SqlPattern {
 public:
  // The escape character that LIKE patterns from escapeLike need:
  // "... LIKE ? ESCAPE '\'".
  static constexpr char kLikeEscape = '\\';

  // `text` with "%", "_" and the escape character itself escaped.
  static std::string escapeLike(std::string_view text);
  // `text` with "*", "?" and "[" written as one-character classes.
  static std::string escapeGlob(std::string_view text);
};

}  // namespace mivela
