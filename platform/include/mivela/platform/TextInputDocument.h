#pragma once
// A one-line text document that behaves like a platform text view towards an
// input method: it holds the text with its caret or selection and its marked
// range, applies inserted and marked text as a text view would, answers the
// input method's queries, and types the keys the input method passed on.
// Switches make it one of the awkward clients: no caret, no text, zero
// rectangles. Used by the terminal client and the tests; one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mivela/platform/MarkedText.h"
#include "mivela/platform/TextInputClient.h"
#include "mivela/platform/TextRange.h"

namespace mivela {

struct TextInputDocumentOptions {
  // Answered to bundleIdentifier; none when empty.
  std::string bundleIdentifier = {};
  // False: the caret is reported as not found.
  bool reportsCaret = true;
  // False: no text is given (substrings are none, the length is 0).
  bool providesText = true;
  // True: every line rectangle is all zeros.
  bool zeroRectangles = false;
};

class TextInputDocument final : public TextInputClient {
 public:
  // Width of one UTF-16 unit and the line's rectangle in points, for the
  // caret rectangle of this text-less display.
  static constexpr double kCharacterWidth = 8;
  static constexpr double kLineX = 100;
  static constexpr double kLineY = 500;
  static constexpr double kLineHeight = 18;

  explicit TextInputDocument(TextInputDocumentOptions options = {});

  // ---- TextInputClient ----
  void insertText(const std::string& text, TextRange replacementRange) override;
  void setMarkedText(const MarkedText& text, TextRange selectionRange, TextRange replacementRange) override;
  TextRange selectedRange() override;
  TextRange markedRange() override;
  std::int64_t length() override;
  std::optional<std::string> attributedSubstring(TextRange range) override;
  std::optional<TextRect> lineHeightRectangle(std::int64_t index) override;
  std::optional<std::string> bundleIdentifier() override;

  // ---- Typing the keys the input method did not use ----
  // Inserts at the selection; marked text is first kept as typed.
  void typeText(const std::string& text);
  // Deletes the selection, else the unit before the caret.
  void deleteBackward();
  // Moves the caret by `delta` UTF-16 units, collapsing the selection.
  void moveCaret(std::int64_t delta);
  void setSelection(TextRange selection);

  // ---- State ----
  std::string text() const;
  // The real selection, whatever the caret switch says.
  TextRange selection() const { return selection_; }
  // The marked range, not found when nothing is marked.
  TextRange marked() const { return marked_; }
  const std::vector<MarkedTextAttribute>& markedAttributes() const { return markedAttributes_; }
  // Each command the input method sent, as one line such as
  // `insertText "你好" at 0/2` or `setMarkedText "ni" sel 2/0 at none`.
  const std::vector<std::string>& history() const { return history_; }
  // The line as a terminal shows it: marked text in brackets, the caret as
  // "|" and a selection in braces.
  std::string render() const;
  void showCandidatePage(const std::vector<std::string>& texts, std::int64_t highlighted,
                         const CandidatePagePosition& position) override;
  // The candidate page the input method last sent, as "1.你好 2.你" with the
  // highlighted one in brackets ("[1.你好]"); empty when none is shown. In
  // the grid the row and the row count follow ("  grid 2/5").
  std::string renderCandidates() const;
  void showStatus(const std::string& text) override;
  // The status line the input method last sent; empty when none.
  const std::string& status() const { return status_; }
  void showNotice(const std::string& text) override;
  // The notices the input method sent, oldest first.
  const std::vector<std::string>& notices() const { return notices_; }
  // One line for scripts: text, caret or selection, and marked range.
  std::string describe() const;

 private:
  // The range clamped into the text.
  TextRange clamp(TextRange range) const;
  // Replaces `range` with `text`, keeping marks and caret consistent.
  void replace(TextRange range, const std::u16string& text);

  const TextInputDocumentOptions options_;
  std::u16string text_;
  TextRange selection_{0, 0};
  TextRange marked_ = TextRange::notFound();
  std::vector<MarkedTextAttribute> markedAttributes_;
  std::vector<std::string> history_;
  std::vector<std::string> candidatePage_;
  std::int64_t highlightedCandidate_ = -1;
  std::string status_;
  CandidatePagePosition candidatePosition_;
  std::vector<std::string> notices_;
};

}  // namespace mivela
