#pragma once
// Marked text as an input method hands it to a client: the provisional text
// of a composition with its underlines and colours over ranges of UTF-16
// code units. A plain value; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "mivela/platform/TextRange.h"

namespace mivela {

struct MarkedTextAttribute {
  enum class Underline : std::int8_t { none = 0, single = 1, thick = 2 };
  enum class Color : std::int8_t { none, red };

  TextRange range;
  Underline underline = Underline::none;
  Color foreground = Color::none;

  friend bool operator==(const MarkedTextAttribute&, const MarkedTextAttribute&) = default;
};

struct MarkedText {
  std::string text;
  // Applied in order; a later attribute wins where ranges overlap.
  std::vector<MarkedTextAttribute> attributes = {};

  friend bool operator==(const MarkedText&, const MarkedText&) = default;
};

}  // namespace mivela
