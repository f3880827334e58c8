#pragma once
// Conversions between the UTF-8 text the program keeps and the UTF-16 code
// units in which a client's text-input interface counts locations and
// lengths. Pure functions; any thread. Malformed UTF-8 becomes U+FFFD, one
// per bad byte; an unpaired surrogate becomes U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

namespace mivela {

std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);
// The number of UTF-16 code units of the text.
std::int64_t utf16Length(std::string_view text);
// The UTF-8 text of the UTF-16 code units [start, start + length), clipped to
// the text; a surrogate half cut off at either end becomes U+FFFD.
std::string utf16Substring(std::string_view text, std::int64_t start, std::int64_t length);

}  // namespace mivela
