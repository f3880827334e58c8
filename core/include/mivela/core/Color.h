#pragma once
// An sRGB colour with red, green, blue and opacity as doubles in 0...1, built
// from hexadecimal text the way the settings and the panels write colours,
// and the one shared accent colour. A plain value; any thread.

#include <string_view>

namespace mivela {

struct Color {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double opacity = 1.0;

  // Never fails. Characters that are neither letters nor digits are trimmed
  // from both ends; the rest is scanned as hexadecimal (an optional "0x",
  // reading up to the first non-digit, 0 when none) and read by its length
  // in characters: 8 AARRGGBB, 6 RRGGBB, 3 RGB (each digit times 17), any
  // other length the all but invisible (1, 1, 0) at opacity 1/255.
  static Color fromHex(std::string_view hex);

  // fromHex("5288fc"), built once; the highlighted candidate's background.
  static const Color& accentBlue();

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace mivela
