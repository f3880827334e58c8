// Marked text in a client: underlines and colours over UTF-16 ranges, its
// clearing, and its absence while live English letters stand in the client.

#include <gtest/gtest.h>

#include "ime/KeyPathFixture.h"

namespace mivela {
namespace {

using Underline = MarkedTextAttribute::Underline;
using Color = MarkedTextAttribute::Color;

class MivelaIMEControllerMarkedTextTest : public test::KeyPathFixture {};

TEST_F(MivelaIMEControllerMarkedTextTest, RangesCountUtf16UnitsAndStayInsideTheText) {
  auto& editor = connect("org.example.editor");
  // U+20000 takes two UTF-16 units.
  controller().updateMarkedText("\U00020000ab", MarkedTextRange{0, 2}, {{2, 1}, {3, 5}});
  editor.settle();
  EXPECT_EQ(editor.describe(), "text=\"\U00020000ab\" caret=4 marked=0/4");
  // The text is 2 + 1 + 1 = 4 units long, so the red range {3, 5}, which would end at 8, is cut to
  // {3, 1}. The order counts in the comparison: the single underline under the whole text, the
  // thick one under the active range, then the red ranges as they were passed.
  const std::vector<MarkedTextAttribute> expected = {
      {{0, 4}, Underline::single, Color::none},
      {{0, 2}, Underline::thick, Color::none},
      {{2, 1}, Underline::none, Color::red},
      {{3, 1}, Underline::none, Color::red},
  };
  EXPECT_EQ(markedAttributes(editor), expected);
  EXPECT_TRUE(controller().hasMarkedText());

  // No active range: the single underline alone.
  controller().updateMarkedText("ni", std::nullopt, {});
  editor.settle();
  EXPECT_EQ(markedAttributes(editor), (std::vector<MarkedTextAttribute>{{{0, 2}, Underline::single, Color::none}}));
}

TEST_F(MivelaIMEControllerMarkedTextTest, TheCompositionFollowsEveryKeyAndClearsWhenItEnds) {
  auto& editor = connect("org.example.editor");
  // The composition is shown with a space between syllables: the keys "nih" read "ni h", so three
  // keys put the caret at 4.
  const struct {
    char key;
    const char* shown;
  } steps[] = {{'n', "text=\"n\" caret=1 marked=0/1"},
               {'i', "text=\"ni\" caret=2 marked=0/2"},
               {'h', "text=\"ni h\" caret=4 marked=0/4"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    EXPECT_EQ(press(editor, step.key), true);
    EXPECT_EQ(editor.describe(), step.shown);
  }
  // One press per typed letter: the space in "ni h" is not a letter of its own, so three presses
  // empty four units.
  EXPECT_EQ(pressNamed(editor, "backspace"), true);
  EXPECT_EQ(pressNamed(editor, "backspace"), true);
  EXPECT_EQ(pressNamed(editor, "backspace"), true);
  EXPECT_EQ(editor.describe(), "text=\"\" caret=0 marked=none");
  EXPECT_FALSE(controller().hasMarkedText());
  // The client last hears an empty marked text and no insertText, so the letters were dropped and
  // not committed.
  EXPECT_EQ(editor.history().back(), "setMarkedText \"\" sel 0/0 at none");
}

TEST_F(MivelaIMEControllerMarkedTextTest, LiveEnglishLettersAreNotMarked) {
  auto& editor = connect("org.example.editor");
  tapShift(editor);
  type(editor, "hel");
  // The whole history is searched, because marked text that was set and cleared again would leave
  // hasMarkedText() false as well.
  for (const auto& line : editor.history()) EXPECT_FALSE(line.starts_with("setMarkedText")) << line;
  EXPECT_FALSE(controller().hasMarkedText());
}

}  // namespace
}  // namespace mivela
