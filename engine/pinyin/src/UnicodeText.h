#pragma once
// Unicode helpers of the pinyin library: full case mapping and splitting into
// user-perceived characters, with a fast path for ASCII text. Pure functions,
// safe from any thread. ICU stays behind this header.

#include <string>
#include <string_view>
#include <vector>

namespace mivela::pinyin_text {

bool isAscii(std::string_view text);

// Full Unicode lower-casing and upper-casing (locale-independent), so that a
// sharp s upper-cases to "SS". Invalid UTF-8 maps to U+FFFD.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// The grapheme clusters of the text, in order.
std::vector<std::string> characters(std::string_view text);

// Joins characters back into one text.
std::string joined(const std::vector<std::string>& characters);

}  // namespace mivela::pinyin_text
