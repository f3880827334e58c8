/*
 * Scans UTF-8 text for a code point from U+4E00 to U+9FFF, stopping at the first.
 */
#include "mivela/core/CJKText.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace mivela {

bool containsCJKIdeograph(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 scalar;
    U8_NEXT(bytes, i, length, scalar);
    // Malformed bytes give a negative scalar and never match.
    if (scalar >= 0x4E00 && scalar <= 0x9FFF) return true;
  }
  return false;
}

}  // namespace mivela
