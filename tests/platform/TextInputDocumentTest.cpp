/*
 * Drives a model of a text field the way an input method and a typing user would, then compares
 * its rendered state or its answers to queries. Marked text is the provisional text still being
 * composed; inserting replaces it, while typing keeps it. Positions count UTF-16 units, and ranges
 * are written as start and length. The last test turns off what the document reports and checks
 * that its real text still changes.
 */
#include "mivela/platform/TextInputDocument.h"

#include <gtest/gtest.h>

#include <functional>

namespace mivela {
namespace {

using Underline = MarkedTextAttribute::Underline;

// The length is read before the text is moved away, as a moved-from string has no dependable size.
// For "ni" the underline covers {0, 2}.
MarkedText marked(std::string text) {
  const auto length = static_cast<std::int64_t>(text.size());
  return {std::move(text), {{{0, length}, Underline::single, MarkedTextAttribute::Color::none}}};
}

TEST(TextInputDocument, AppliesCommandsLikeATextView) {
  struct Case {
    const char* name;
    std::function<void(TextInputDocument&)> steps;
    const char* rendered;
  };
  // Passed as the replacement range, it leaves the choice to the document: the marked text if
  // there is one, otherwise the selection or the caret.
  const TextRange none = TextRange::notFound();
  // In the expected strings "|" is the caret, square brackets enclose the marked text and braces
  // enclose the selection.
  const std::vector<Case> cases = {
      {"marked text appears at the caret with the caret at its end",
       [&](TextInputDocument& d) {
         d.typeText("ab");
         d.setMarkedText(marked("ni"), {2, 0}, none);
       },
       "ab[ni|]"},
      {"new marked text replaces the old",
       [&](TextInputDocument& d) {
         d.setMarkedText(marked("n"), {1, 0}, none);
         d.setMarkedText(marked("ni"), {2, 0}, none);
       },
       "[ni|]"},
      {"a selection inside the marked text is relative to it",
       [&](TextInputDocument& d) {
         d.typeText("x");
         // The marked text starts at 1, after the "x", so {2, 3} selects document units 3 to 5,
         // which is "hao".
         d.setMarkedText(marked("nihao"), {2, 3}, none);
       },
       "x[ni{hao}]"},
      {"inserted text replaces the marked text and unmarks it",
       [&](TextInputDocument& d) {
         d.typeText("ab");
         d.setMarkedText(marked("ni"), {2, 0}, none);
         d.insertText("你", none);
       },
       "ab你|"},
      {"inserted text replaces the selection when nothing is marked",
       [&](TextInputDocument& d) {
         d.typeText("hello");
         // Start 1 and length 3 cover "ell", which the "i" then replaces.
         d.setSelection({1, 3});
         d.insertText("i", none);
       },
       "hi|o"},
      {"an explicit replacement range is replaced",
       [&](TextInputDocument& d) {
         d.typeText("he");
         // The range covers the "he" already typed; without it the result would be "hehello".
         d.insertText("hello", {0, 2});
       },
       "hello|"},
      {"empty marked text unmarks and leaves the caret where it began",
       [&](TextInputDocument& d) {
         d.typeText("ab");
         d.setMarkedText(marked("ni"), {2, 0}, none);
         d.setMarkedText(MarkedText{}, {0, 0}, none);
       },
       "ab|"},
      {"ranges beyond the text are clamped",
       [&](TextInputDocument& d) {
         d.typeText("ab");
         // The start 5 is pulled back to the end at 2, which leaves nothing to replace, so the
         // text is appended.
         d.insertText("c", {5, 9});
       },
       "abc|"},
      {"typing over marked text keeps it as typed",
       [&](TextInputDocument& d) {
         d.setMarkedText(marked("ni"), {2, 0}, none);
         d.typeText("!");
       },
       "ni!|"},
      {"backspace removes a whole surrogate pair",
       [&](TextInputDocument& d) {
         d.typeText("a😀");
         // The emoji takes two UTF-16 units; removing only one would leave half a character
         // behind.
         d.deleteBackward();
       },
       "a|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty document, so no state carries over.
    TextInputDocument document;
    c.steps(document);
    EXPECT_EQ(document.render(), c.rendered);
  }
}

TEST(TextInputDocument, CountsInUtf16UnitsAndAnswersQueries) {
  TextInputDocument document({.bundleIdentifier = "org.example.editor"});
  document.typeText("😀a");
  document.setMarkedText(marked("你好"), {2, 0}, TextRange::notFound());
  // The emoji counts 2, the letter 1 and the two Chinese characters 1 each, which makes 5. The
  // marked text therefore starts at 3, and the caret at its end is at 5.
  EXPECT_EQ(document.length(), 5);
  EXPECT_EQ(document.selectedRange(), (TextRange{5, 0}));
  EXPECT_EQ(document.markedRange(), (TextRange{3, 2}));
  EXPECT_EQ(document.attributedSubstring({0, 3}), "😀a");
  // A length that runs past the end is cut to the text there is, whereas a start beyond the end,
  // as in the next check, gives no answer at all.
  EXPECT_EQ(document.attributedSubstring({3, 100}), "你好");
  EXPECT_EQ(document.attributedSubstring({6, 1}), std::nullopt);
  // Asking with kNotFound gives the rectangle at the caret, five units along the line.
  EXPECT_EQ(document.lineHeightRectangle(TextRange::kNotFound)->x,
            TextInputDocument::kLineX + 5 * TextInputDocument::kCharacterWidth);
  EXPECT_EQ(document.bundleIdentifier(), "org.example.editor");
  EXPECT_EQ(document.describe(), "text=\"😀a你好\" caret=5 marked=3/2");
  // Only the input method's command is recorded; the typing before it leaves no entry.
  EXPECT_EQ(document.history(), std::vector<std::string>{"setMarkedText \"你好\" sel 2/0 at none"});
}

TEST(TextInputDocument, AwkwardClientSwitchesHideWhatTheySay) {
  TextInputDocument document({.bundleIdentifier = {}, .reportsCaret = false, .providesText = false, .zeroRectangles = true});
  document.typeText("abc");
  EXPECT_TRUE(document.selectedRange().isNotFound());
  // selectedRange is what a client is told, while selection gives the real caret, here after the
  // three typed letters.
  EXPECT_EQ(document.selection(), (TextRange{3, 0}));
  EXPECT_EQ(document.length(), 0);
  EXPECT_EQ(document.attributedSubstring({0, 1}), std::nullopt);
  EXPECT_EQ(document.lineHeightRectangle(0), TextRect{});
  EXPECT_EQ(document.bundleIdentifier(), std::nullopt);
  // The commands still work on the real text.
  document.insertText("d", TextRange::notFound());
  EXPECT_EQ(document.text(), "abcd");
}

}  // namespace
}  // namespace mivela
