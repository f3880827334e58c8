#pragma once
// Unicode helpers of the whole program (pinyin, lexicon, candidate engine,
// sentence study): case mapping, user-perceived characters and UTF-16 lengths,
// character classes, folding and regular expressions, with a fast path for
// ASCII. Pure functions; any thread. ICU stays behind this header.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/platform/Utf16.h"

namespace mivela::unicode_text {

bool isAscii(std::string_view text);

// Full, locale-independent case mapping; invalid UTF-8 maps to U+FFFD.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// The first character upper-cased, the rest unchanged.
std::string capitalizedFirstCharacter(std::string_view text);

// The grapheme clusters of the text, in order.
std::vector<std::string> characters(std::string_view text);
// Number of user-perceived characters (grapheme clusters).
std::size_t characterCount(std::string_view text);
// The last user-perceived character; empty for the empty text.
std::string lastCharacter(std::string_view text);
// The text without its last character.
std::string droppingLastCharacter(std::string_view text);
// The last `count` characters (all of them when there are fewer).
std::string lastCharacters(std::string_view text, std::size_t count);

// Length in UTF-16 code units, as the client's text ranges count.
using ::mivela::utf16Length;

// The code point of a character made of exactly one scalar; -1 otherwise.
std::int32_t singleScalar(std::string_view character);

// The text without the ASCII blanks (space, tab, line feed, carriage return,
// vertical tab, form feed) at its ends.
std::string trimmed(std::string_view text);
// The same, also without the no-break and ideographic spaces (U+00A0,
// U+3000) that Chinese text and recognisers put at the ends.
std::string trimmedWithWideSpaces(std::string_view text);

// The Mandarin reading in plain Latin letters, syllables separated by single
// spaces ("ni hao" for 你好; other text passes through, accents stripped);
// empty when the transform is unavailable. Safe from any thread.
std::string mandarinLatin(std::string_view text);

// True when the text is not empty and holds only ASCII letters and digits,
// white space and - . ' , ! ? ( ): a phrase written in English.
bool isEnglishPhrase(std::string_view text);

// Every occurrence of `from` replaced by `to`.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);
// Every occurrence of any of `pieces` removed.
std::string removingAll(std::string_view text, const std::vector<std::string_view>& pieces);

// The text without the scalars of the Unicode White_Space property (blanks,
// tabs, line breaks, U+0085, U+00A0, U+2028, U+3000, ...) at its ends.
std::string trimmedUnicodeWhitespace(std::string_view text);
// The text without any scalar of the White_Space property.
std::string removingUnicodeWhitespace(std::string_view text);

// A user-perceived character with its place in the text, counted in UTF-16
// code units: [utf16Start, utf16End).
struct CharacterRange {
  std::string text;
  std::int64_t utf16Start = 0;
  std::int64_t utf16End = 0;
};
// The grapheme clusters of the text with their UTF-16 ranges, in order.
std::vector<CharacterRange> characterRanges(std::string_view text);

// Classes of a character (or any text), decided by its first scalar: the
// White_Space property; a punctuation category (Pc, Pd, Ps, Pe, Pi, Pf, Po);
// a letter, mark or number category (L*, M*, N*). False for the empty text.
bool isWhitespaceCharacter(std::string_view character);
bool isPunctuationCharacter(std::string_view character);
bool isAlphanumericCharacter(std::string_view character);
// The same classes for one code point.
bool isUnicodeWhitespace(std::int32_t scalar);
bool isUnicodePunctuation(std::int32_t scalar);
bool isUnicodeAlphanumeric(std::int32_t scalar);

// The form under which texts compare case-, diacritic- and width-insensitively,
// without a locale: wide and narrow compatibility forms replaced by their
// ordinary ones (a full-width A by A), full case folding, then the canonical
// decomposition without its nonspacing marks ("É", "é" and "e" fold alike).
std::string folded(std::string_view text);

// The text with the first match of the ICU regular expression `pattern`
// (Unicode classes: \s, \d and \w cover every script) replaced by
// `replacement`, taken literally. No match, or a pattern ICU refuses: the
// text unchanged.
std::string replacingFirstMatch(std::string_view text, std::string_view pattern, std::string_view replacement);

// True when the text holds a character of the Han script.
bool containsHan(std::string_view text);
// The scalars of the text with the Unicode property Ideographic, in order.
std::string ideographicScalars(std::string_view text);

}  // namespace mivela::unicode_text
