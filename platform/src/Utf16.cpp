/*
 * Converts between UTF-8 and UTF-16 and measures or cuts UTF-8 text in UTF-16 code units. UTF-8 is
 * read through one decoder that advances the caller's index, so conversion and length agree on
 * malformed input too. Malformed input in either direction becomes U+FFFD instead of an error.
 * Cutting converts the whole text to UTF-16, takes a range of units and converts that back.
 */
#include "mivela/platform/Utf16.h"

#include <algorithm>

namespace mivela {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar at `index` and moves past it; a malformed sequence
// yields U+FFFD and moves past its first byte only.
char32_t decodeScalar(std::string_view text, std::size_t& index) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(index);
  if (lead < 0x80) {
    ++index;
    return lead;
  }
  std::size_t extra = 0;
  char32_t scalar = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    // `minimum` is the smallest scalar that needs this many bytes. A smaller result is an overlong
    // form, such as C0 80 for 0, and is refused below.
    extra = 1, scalar = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, scalar = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, scalar = lead & 0x07, minimum = 0x10000;
  } else {
    ++index;
    return kReplacement;
  }
  // `index + extra` is the position of the last byte needed. For E2 82 at the end of the text, 0 +
  // 2 >= 2 stops the read past the end; 82 is then decoded by itself, so the two bytes give two
  // U+FFFD.
  if (index + extra >= text.size()) {
    ++index;
    return kReplacement;
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char next = byte(index + k);
    if ((next & 0xC0) != 0x80) {
      ++index;
      return kReplacement;
    }
    scalar = (scalar << 6) | (next & 0x3F);
  }
  // Surrogates are not scalars: ED A0 80 would decode to D800, and gives three U+FFFD because one
  // byte is passed at a time.
  if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
    ++index;
    return kReplacement;
  }
  index += extra + 1;
  return scalar;
}

void appendUtf8(std::string& out, char32_t scalar) {
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

}  // namespace

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: one to three bytes give one unit, four bytes give two, and a malformed
  // byte gives one.
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size();) {
    const char32_t scalar = decodeScalar(text, index);
    if (scalar >= 0x10000) {
      // U+1F600 has the offset F600: its upper bits, 3D, make D83D and its lower ten, 200, make
      // DE00.
      const char32_t offset = scalar - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(scalar));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char16_t unit = text[index];
    if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < text.size() && text[index + 1] >= 0xDC00 &&
        text[index + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[index + 1] - 0xDC00));
      // The low half was used with the high one; without this step it would be read again as a
      // lone surrogate.
      ++index;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::int64_t utf16Length(std::string_view text) {
  std::int64_t length = 0;
  for (std::size_t index = 0; index < text.size();) length += decodeScalar(text, index) >= 0x10000 ? 2 : 1;
  return length;
}

// A cut through a surrogate pair leaves a lone half, which comes back as U+FFFD. A negative start
// counts as 0 and does not shorten the length.
std::string utf16Substring(std::string_view text, std::int64_t start, std::int64_t length) {
  const std::u16string units = toUtf16(text);
  const auto size = static_cast<std::int64_t>(units.size());
  const std::int64_t from = std::clamp<std::int64_t>(start, 0, size);
  // Limiting the length to what is left before adding keeps a huge length from overflowing: with 5
  // units, start 3 and length 10, `to` is 3 + 2.
  const std::int64_t to = from + std::clamp<std::int64_t>(length, 0, size - from);
  return fromUtf16(std::u16string_view(units).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

}  // namespace mivela
