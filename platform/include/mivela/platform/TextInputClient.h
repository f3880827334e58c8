#pragma once
// The text-input interface of a client application, as an input method sees
// it: the input controller writes committed and marked text through it and
// reads the caret, the marked range and the text around the caret. On the
// input-method side it is a proxy whose queries are answered by the client
// over its connection (and come back empty when the client is gone or too
// slow); on the client side a text document implements it. Main thread of
// the side that uses it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mivela/platform/MarkedText.h"
#include "mivela/platform/TextRange.h"

namespace mivela {

// Where a candidate page stands among the composition's pages, and whether
// the candidates are laid out as a grid (each page one row of it).
struct CandidatePagePosition {
  std::int64_t page = 0;
  std::int64_t pageCount = 1;
  bool isExpanded = false;
  friend bool operator==(const CandidatePagePosition&, const CandidatePagePosition&) = default;
};

class TextInputClient {
 public:
  virtual ~TextInputClient() = default;

  // Inserts final text. A not-found replacement range means "replace the
  // marked text, else the selection"; any other range is replaced and the
  // marked text is unmarked.
  virtual void insertText(const std::string& text, TextRange replacementRange) = 0;
  // Shows `text` as marked text in place of the marked text (else the
  // selection, or `replacementRange` when it is found); `selectionRange` is
  // relative to the marked text. An empty text unmarks.
  virtual void setMarkedText(const MarkedText& text, TextRange selectionRange, TextRange replacementRange) = 0;

  // The caret or selection; not found when the client has none or does not say.
  virtual TextRange selectedRange() = 0;
  // The marked text's range; not found when there is none.
  virtual TextRange markedRange() = 0;
  // The length of the whole text in UTF-16 code units; 0 when unknown.
  virtual std::int64_t length() = 0;
  // The text of the range (clamped to the text), or nothing when the client
  // does not give its text.
  virtual std::optional<std::string> attributedSubstring(TextRange range) = 0;
  // The rectangle of the line at a character index, the caret's when the
  // index is the caret; nothing when the client does not say.
  virtual std::optional<TextRect> lineHeightRectangle(std::int64_t index) = 0;
  // The client application's bundle identifier, or nothing.
  virtual std::optional<std::string> bundleIdentifier() = 0;

  // The page of candidates on show, for clients that draw it themselves
  // (a terminal has no panel): their texts in order, the highlighted
  // position and where the page stands; an empty page when none is shown.
  // Others ignore it.
  virtual void showCandidatePage(const std::vector<std::string>& texts, std::int64_t highlighted,
                                 const CandidatePagePosition& position) {
    (void)texts;
    (void)highlighted;
    (void)position;
  }
  // Whether the client draws the page of candidates itself where the input
  // method's own candidate panel would stand (a desktop panel that draws it
  // at the caret); the input method then keeps its own panel hidden.
  virtual bool drawsCandidatePages() const { return false; }
  // What the input method's own panel shows beside the page on show (the
  // highlighted candidate's translation, the AI translation), for a client
  // that draws the pages: it shows the text with the page. Empty: nothing.
  // Others ignore it.
  virtual void showCandidateAnnotation(const std::string& text) { (void)text; }
  // A line about the input method itself for the user (the lexicon was
  // repaired, it is read-only for now), for clients with a status line.
  // Others ignore it.
  virtual void showStatus(const std::string& text) { (void)text; }
  // A line for the user from the input method (why a menu item could not
  // do its work), for clients that have a place to show it. Others ignore it.
  virtual void showNotice(const std::string& text) { (void)text; }
};

}  // namespace mivela
