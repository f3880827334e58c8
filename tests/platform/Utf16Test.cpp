/*
 * Checks conversion between UTF-8 text and UTF-16 code units, in which lengths and offsets are
 * counted. Well-formed text must survive the round trip, substrings clip to the text, and
 * malformed input turns into U+FFFD.
 */
#include "mivela/platform/Utf16.h"

#include <gtest/gtest.h>

namespace mivela {
namespace {

TEST(Utf16, CountsAndConvertsCodeUnits) {
  struct Case {
    std::string text;
    std::u16string units;
  };
  const std::vector<Case> cases = {
      {"", u""},
      {"abc", u"abc"},
      {"你好", u"你好"},
      {"a😀", u"a\xD83D\xDE00"},
      {"é", u"\x00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toUtf16(c.text), c.units);
    EXPECT_EQ(utf16Length(c.text), static_cast<std::int64_t>(c.units.size()));
    EXPECT_EQ(fromUtf16(c.units), c.text);
  }
}

// The text is four units: a at 0, the emoji at 1 and 2, b at 3. Starting at 2 splits the pair.
TEST(Utf16, SubstringsCountCodeUnitsAndClipToTheText) {
  const struct {
    std::int64_t start;
    std::int64_t length;
    const char* expected;
  } cases[] = {
      {1, 2, "😀"},
      {0, 4, "a😀b"},
      {2, 2, "\uFFFD" "b"},  // the low half of the emoji alone
      {-3, 100, "a😀b"},
      {3, 0, ""},
      {10, 1, ""},
      {1, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
    EXPECT_EQ(utf16Substring("a😀b", c.start, c.length), c.expected);
  }
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
  // Each bad byte gives its own U+FFFD. The literals are split because \xff would otherwise take
  // the b as another hex digit.
  EXPECT_EQ(toUtf16("a\xff" "b"), u"a\xFFFD" u"b");
  EXPECT_EQ(toUtf16("\xe4\xbd"), u"\xFFFD\xFFFD");          // cut short
  EXPECT_EQ(toUtf16("\xc0\xaf"), u"\xFFFD\xFFFD");          // overlong
  EXPECT_EQ(toUtf16("\xed\xa0\x80"), u"\xFFFD\xFFFD\xFFFD");  // a surrogate
  EXPECT_EQ(fromUtf16(u"\xD83D" u"a"), "\xEF\xBF\xBD" "a");    // lone high surrogate
}

}  // namespace
}  // namespace mivela
