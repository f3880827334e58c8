/*
 * Replaces ill-formed UTF-8 with U+FFFD and leaves the rest as it is. The sign of sequenceAt's
 * result tells repaired whether to copy a stretch or replace it, and its magnitude, at least 1,
 * tells how far to move.
 */
#include "Utf8.h"

#include <cstdint>

namespace mivela::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or, when it is ill-formed, the
// negated length of its maximal subpart (at least 1).
int sequenceAt(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) -> int {
    // Past the end this gives -1, which is below every lower bound, so a sequence cut short fails
    // in the loop like a wrong byte.
    return i + k < s.size() ? static_cast<std::uint8_t>(s[i + k]) : -1;
  };
  const int b0 = byte(0);
  if (b0 < 0x80) return 1;
  int length = 0;
  int low = 0x80;
  int high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    // Narrowing the second byte's range rules out overlong forms (E0, F0), surrogates (ED) and
    // values past U+10FFFF (F4) without computing the scalar.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    const int b = byte(static_cast<std::size_t>(k));
    const int lo = k == 1 ? low : 0x80;
    const int hi = k == 1 ? high : 0xBF;
    // The k bytes before the bad one form the subpart: E4 BD followed by "a" gives -2, so both
    // bytes share one replacement and "a" is kept.
    if (b < lo || b > hi) return -k;
  }
  return length;
}

}  // namespace

std::string repaired(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int n = sequenceAt(bytes, i);
    if (n < 0) break;
    i += static_cast<std::size_t>(n);
  }
  if (i == bytes.size()) return std::string(bytes);

  std::string out(bytes.substr(0, i));
  out.reserve(bytes.size() + 8);
  while (i < bytes.size()) {
    const int n = sequenceAt(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacement);
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

}  // namespace mivela::utf8
