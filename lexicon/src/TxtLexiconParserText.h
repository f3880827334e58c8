#pragma once
// Text helpers of the word-list reader: UTF-32 strings so that characters
// can be counted and compared one scalar at a time, and the Mandarin-to-Latin
// transliteration. Pure; any thread. Internal to mivela_lexicon.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mivela::text32 {

using Text = std::u32string;

// The scalar at `offset` of UTF-8 text, moving `offset` past it; none for a
// malformed sequence (overlong, surrogate, cut short), then moving one byte.
// REQUIRES: offset < bytes.size().
std::optional<char32_t> nextScalar(std::string_view bytes, std::size_t& offset);
bool isValidUtf8(std::string_view bytes);
// Malformed sequences become U+FFFD, one per byte.
Text fromUtf8(std::string_view bytes);
Text fromUtf16(std::u16string_view units);
std::string utf8(std::u32string_view text);

// Without white space (the Unicode White_Space property, line breaks
// included) at either end.
Text trimmed(std::u32string_view text);
// Simple per-scalar lower-casing.
Text lowercased(std::u32string_view text);

// The Latin reading of Han characters, one blank between syllables, tones and
// other diacritics removed and ü written as "v". Other characters pass
// through; empty when the transliterator is unavailable.
Text toneless(std::u32string_view text);

}  // namespace mivela::text32
