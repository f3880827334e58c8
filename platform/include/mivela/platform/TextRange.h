#pragma once
// Locations in a client's text as its text-input interface counts them:
// ranges of UTF-16 code units with the "not found" location, and the
// rectangles of its lines in screen points. Plain values; any thread.

#include <cstdint>
#include <limits>

namespace mivela {

struct TextRange {
  // The location of "no such place": no caret, or, as a replacement range,
  // "at the caret, replacing the selection".
  static constexpr std::int64_t kNotFound = std::numeric_limits<std::int64_t>::max();

  std::int64_t location = kNotFound;
  std::int64_t length = 0;

  static constexpr TextRange notFound() { return {}; }
  constexpr bool isNotFound() const { return location == kNotFound; }
  constexpr std::int64_t end() const { return location + length; }

  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// A rectangle in screen points, origin at the bottom left as on the platform.
struct TextRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  constexpr bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }

  friend bool operator==(const TextRect&, const TextRect&) = default;
};

}  // namespace mivela
