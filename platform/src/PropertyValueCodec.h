#pragma once
// Binary form of a PropertyValue as stored in a defaults suite's "value"
// column. Pure functions; any thread.
//
// Layout (all integers little-endian):
//   value      := tag payload
//   'b' bool   := one byte, 0 or 1
//   'i' int    := 8 bytes, two's complement
//   'r' real   := 8 bytes, IEEE 754 binary64 bit pattern
//   's' string := u64 length, UTF-8 bytes
//   'd' data   := u64 length, bytes
//   't' date   := 8 bytes, signed nanoseconds since 1970-01-01 UTC
//   'a' array  := u64 count, count values
//   'm' dict   := u64 count, count pairs of (u64 length, key bytes, value)
// Nesting deeper than kMaxPropertyDepth is refused on both sides.

#include <optional>
#include <string>

#include "mivela/platform/PropertyValue.h"

namespace mivela {

inline constexpr int kMaxPropertyDepth = 64;

// Nothing when the value nests deeper than kMaxPropertyDepth.
std::optional<std::string> encodePropertyValue(const PropertyValue& value);
// Nothing when the bytes are not exactly one well-formed value.
std::optional<PropertyValue> decodePropertyValue(std::string_view bytes);

}  // namespace mivela
