/*
 * Escapes text so that a LIKE or GLOB pattern matches it literally.
 */
#include "mivela/lexicon/SqlPattern.h"

namespace mivela {

std::string SqlPattern::escapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The escape character itself is escaped too, or it would act on what follows.
    if (c == '%' || c == '_' || c == kLikeEscape) out.push_back(kLikeEscape);
    out.push_back(c);
  }
  return out;
}

std::string SqlPattern::escapeGlob(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // A one-character class matches literally: a*b becomes a[*]b.
    if (c == '*' || c == '?' || c == '[') {
      out.push_back('[');
      out.push_back(c);
      out.push_back(']');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace mivela
