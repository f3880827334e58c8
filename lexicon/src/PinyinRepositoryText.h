#pragma once
// Text helpers of the repository's English, learning and shape-code
// queries: case forms, user-perceived character counts and the script
// conversion of search queries. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/platform/UnicodeText.h"

namespace mivela::repository_text {

using unicode_text::characterCount;
using unicode_text::isAscii;
using unicode_text::lastCharacter;
using unicode_text::lowercased;

// Each blank-, tab- or line-separated word with its first letter upper-case
// and the rest lower-case ("hello WORLD" gives "Hello World").
std::string capitalized(std::string_view text);
// Lower-cased, without blanks and apostrophes: the form of
// english_table.word_normalized and english_prefix_index.prefix.
std::string normalizedEnglish(std::string_view text);
// Number of Unicode scalars, the way SQLite's LENGTH() counts text.
std::size_t scalarCount(std::string_view text);
// A whole decimal number with an optional leading "+" or "-" and nothing
// else; nothing on overflow.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);
// Traditional-script characters written in Simplified script; the text
// unchanged when the conversion is unavailable.
std::string simplifiedChinese(std::string_view text);

}  // namespace mivela::repository_text
