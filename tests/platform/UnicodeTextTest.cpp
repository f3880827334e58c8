// Trimming: which blanks each variant takes off the ends, and that inner
// blanks stay; character classes, UTF-16 character ranges, the folded form
// and regular-expression replacement with Unicode classes.

#include "mivela/platform/UnicodeText.h"

#include <gtest/gtest.h>

#include <tuple>

namespace mivela {
namespace {

// Each row goes through both variants. trimmed() stops at the first blank outside ASCII, so the
// row with "hello" loses just its leading space there; the wide variant takes U+3000 and U+00A0 as
// well and gets down to the bare word.
TEST(UnicodeTextTest, TrimmedTakesAsciiBlanksOffTheEndsAndWideSpacesOnlyWhenAsked) {
  const struct {
    const char* text;
    const char* ascii;
    const char* wide;
  } cases[] = {
      {"", "", ""},
      {" \t\n\r\v\f", "", ""},
      {"  你 好\n", "你 好", "你 好"},
      {"\u3000你好\u00A0", "\u3000你好\u00A0", "你好"},
      {" \u3000 hello \u3000", "\u3000 hello \u3000", "hello"},
      {"a b", "a b", "a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_text::trimmed(c.text), c.ascii) << c.text;
    EXPECT_EQ(unicode_text::trimmedWithWideSpaces(c.text), c.wide) << c.text;
  }
}

TEST(UnicodeTextTest, WhitespacePropertyTrimsAndRemovesEveryUnicodeBlank) {
  EXPECT_EQ(unicode_text::trimmedUnicodeWhitespace("\u2028 \t\u00A0a b\u3000\u0085\r\n\u2029"), "a b");
  EXPECT_EQ(unicode_text::trimmedUnicodeWhitespace("\n\n  \u3000"), "");
  EXPECT_EQ(unicode_text::trimmedUnicodeWhitespace(""), "");
  EXPECT_EQ(unicode_text::trimmedUnicodeWhitespace("\u200B你\u200B"), "\u200B你\u200B") << "zero width space is no White_Space";
  // Unlike the trims above, this also takes blanks between words: a no-break space, a space, a tab
  // and a wide space all go.
  EXPECT_EQ(unicode_text::removingUnicodeWhitespace("take\u00A0 it\teasy\u3000!"), "takeiteasy!");
}

// Symbols are not punctuation: "$" and "+" fall in Unicode's symbol categories, so all three flags
// are false for them, as they are for the empty string. A lone combining accent (U+0301) counts as
// alphanumeric.
TEST(UnicodeTextTest, CharacterClassesFollowTheFirstScalar) {
  const struct {
    const char* character;
    bool whitespace;
    bool punctuation;
    bool alphanumeric;
  } cases[] = {
      {" ", true, false, false},     {"\u3000", true, false, false}, {"\n", true, false, false},
      {",", false, true, false},     {"，", false, true, false},     {"—", false, true, false},
      {"’", false, true, false},     {"「", false, true, false},     {"$", false, false, false},
      {"+", false, false, false},    {"a", false, false, true},      {"é", false, false, true},
      {"\u0301", false, false, true}, {"٣", false, false, true},     {"你", false, false, true},
      {"😀", false, false, false},  {"", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.character);
    EXPECT_EQ(unicode_text::isWhitespaceCharacter(c.character), c.whitespace);
    EXPECT_EQ(unicode_text::isPunctuationCharacter(c.character), c.punctuation);
    EXPECT_EQ(unicode_text::isAlphanumericCharacter(c.character), c.alphanumeric);
  }
}

// Ranges are half-open, and each starts where the one before ended. The emoji is one surrogate
// pair, 1 to 3; the flag is two pairs, 5 to 9; an e with its combining accent and a CR LF each
// stay one character of two units.
TEST(UnicodeTextTest, CharacterRangesCountUtf16Units) {
  const auto ranges = unicode_text::characterRanges("a😀e\u0301🇨🇳\r\n");
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> seen;
  for (const auto& range : ranges) seen.emplace_back(range.text, range.utf16Start, range.utf16End);
  const std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> expected = {
      {"a", 0, 1}, {"😀", 1, 3}, {"e\u0301", 3, 5}, {"🇨🇳", 5, 9}, {"\r\n", 9, 11}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(unicode_text::characterRanges("").empty());
}

// Width folds both ways: full-width Latin narrows, half-width katakana widens. The result can be
// longer than the input, as ß turns into ss, so offsets in folded text do not carry over to the
// original.
TEST(UnicodeTextTest, FoldedFormIgnoresCaseDiacriticsAndWidth) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"É", "e"},       {"é", "e"},         {"e\u0301", "e"},    {"Ａｂ１", "ab1"},
      {"Straße", "strasse"}, {"ｶ", "カ"},   {"你好", "你好"},    {"Naïve CAFÉ", "naive cafe"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_text::folded(c.text), c.expected) << c.text;
}

TEST(UnicodeTextTest, FirstMatchReplacementUsesUnicodeClasses) {
  // Anchored at the start, so "read 1. on" stays whole and "• 2. read" loses just its bullet. The
  // rows need \s to match U+3000 and \d to match a full-width digit.
  const std::string marker = R"(^\s*(?:\d+[.、．)）]|[①-⑩]|[-•·])\s*)";
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"1. read", "read"},     {"12）read", "read"},  {"①read", "read"},      {"\u3000- read", "read"},
      {"１．read", "read"},    {"• 2. read", "2. read"}, {"read 1. on", "read 1. on"}, {"1.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_text::replacingFirstMatch(c.text, marker, ""), c.expected) << c.text;
  EXPECT_EQ(unicode_text::replacingFirstMatch("a-b-c", "-", "$0\\"), "a$0\\b-c") << "the replacement is literal";
  EXPECT_EQ(unicode_text::replacingFirstMatch("a(b", "(", "x"), "a(b") << "a refused pattern changes nothing";
}

}  // namespace
}  // namespace mivela
