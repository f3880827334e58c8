// Trimming: which blanks each variant takes off the ends, and that inner
// blanks stay.

#include "mivela/platform/UnicodeText.h"

#include <gtest/gtest.h>

namespace mivela {
namespace {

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

}  // namespace
}  // namespace mivela
