/*
 * Parses a hex colour string into red, green, blue and alpha as fractions of 255. The text is
 * trimmed at both ends and scanned as one integer. The number of characters left after trimming,
 * not the number of digits scanned, then decides how that integer is split into channels.
 */
#include "mivela/core/Color.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace mivela {
namespace {

bool isAlphanumeric(UChar32 scalar) {
  // Letters, marks and numbers, as the platform's alphanumeric set counts them.
  return (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Drops scalars from each end until a letter, mark or number is met: "#5288fc" becomes "5288fc",
// while separators inside stay. The result is a view into the argument's storage and must not
// outlive it.
std::string_view trimToAlphanumerics(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 scalar;
    U8_NEXT(bytes, next, length, scalar);
    // Malformed bytes decode to a negative scalar and are trimmed like punctuation.
    if (scalar >= 0 && isAlphanumeric(scalar)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 scalar;
    // The backward step is bounded by start, so the two scans cannot cross.
    U8_PREV(bytes, start, previous, scalar);
    if (scalar >= 0 && isAlphanumeric(scalar)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// User-perceived characters, as the length rule counts them.
std::size_t characterCount(std::string_view text) {
  if (text.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Without break rules code points are counted, so a letter followed by a combining accent counts
  // as two.
  if (U_FAILURE(status) || !breaks) return static_cast<std::size_t>(unicode.countChar32());
  breaks->setText(unicode);
  std::size_t count = 0;
  for (int32_t position = breaks->next(); position != icu::BreakIterator::DONE; position = breaks->next()) ++count;
  return count;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned hexadecimal scan: optional "0x" or "0X", digits up to the first
// other character, 0 when there are none; saturates on overflow.
std::uint64_t scanHex(std::string_view text) {
  std::size_t position = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigit(text[2]) >= 0) {
    position = 2;
  }
  std::uint64_t value = 0;
  for (; position < text.size(); ++position) {
    const int digit = hexDigit(text[position]);
    if (digit < 0) break;
    // Above 2^60 - 1 the shift would push out set bits, so a seventeenth significant digit
    // saturates.
    if (value > (UINT64_MAX >> 4)) return UINT64_MAX;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

Color Color::fromHex(std::string_view hex) {
  const std::string_view trimmed = trimToAlphanumerics(hex);
  const std::uint64_t value = scanHex(trimmed);
  std::uint64_t alpha, red, green, blue;
  switch (characterCount(trimmed)) {
    case 8: alpha = value >> 24, red = (value >> 16) & 0xFF, green = (value >> 8) & 0xFF, blue = value & 0xFF; break;
    // For "5288fc" red is 0x52 = 82, green 0x88 = 136 and blue 0xfc = 252.
    case 6: alpha = 255, red = value >> 16, green = (value >> 8) & 0xFF, blue = value & 0xFF; break;
    // Multiplying by 17 repeats the hex digit: "f80" gives 15 * 17 = 255, 8 * 17 = 136 and 0, the
    // same as "ff8800".
    case 3: alpha = 255, red = (value >> 8) * 17, green = ((value >> 4) & 0xF) * 17, blue = (value & 0xF) * 17; break;
    default: alpha = 1, red = 1, green = 1, blue = 0; break;
  }
  return Color{static_cast<double>(red) / 255.0, static_cast<double>(green) / 255.0, static_cast<double>(blue) / 255.0,
               static_cast<double>(alpha) / 255.0};
}

const Color& Color::accentBlue() {
  // Parsed once, on the first call; later calls return the same object.
  static const Color accent = fromHex("5288fc");
  return accent;
}

}  // namespace mivela
