/*
 * Decides whether a text counts as English by decoding it one code point at a time and stopping at
 * the first one outside a small allowed set.
 */
#include "mivela/engine/UserBehaviorService.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace mivela {

bool isEnglishText(std::string_view text) {
  if (text.empty()) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t offset = 0; offset < length;) {
    UChar32 scalar;
    // The macro itself moves offset past the bytes it read, which is why the loop has no step of
    // its own.
    U8_NEXT(bytes, offset, length, scalar);
    if (scalar < 0) return false;  // not UTF-8
    const bool asciiWord = (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') ||
                           (scalar >= '0' && scalar <= '9');
    const bool punctuation = scalar == '-' || scalar == '.' || scalar == '\'' || scalar == ',' || scalar == '!' ||
                             scalar == '?' || scalar == '(' || scalar == ')';
    // Digits or spaces alone pass, so "2024" is accepted, while "café" fails at its last letter.
    if (!asciiWord && !punctuation && !u_isUWhiteSpace(scalar)) return false;
  }
  return true;
}

}  // namespace mivela
