/*
 * Keeps a text document in memory that an input method can edit and query, and renders its state
 * as plain text. The content is UTF-16, and locations and lengths count UTF-16 units; UTF-8
 * appears only at the edges. insertText() and setMarkedText() act for the input method and are
 * logged in `history_`, while typeText(), deleteBackward() and moveCaret() act as direct editing,
 * which first drops the mark but keeps its text. Options can make the document withhold its text,
 * caret or geometry from queries without changing what it stores.
 */
#include "mivela/platform/TextInputDocument.h"

#include <algorithm>

#include "mivela/platform/Utf16.h"

namespace mivela {
namespace {

std::string rangeText(TextRange range) {
  if (range.isNotFound()) return "none";
  return std::to_string(range.location) + "/" + std::to_string(range.length);
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

TextInputDocument::TextInputDocument(TextInputDocumentOptions options) : options_(std::move(options)) {}

// Fits a range into the text, with "not found" becoming the end. In a text of 5 units, 3/10
// becomes 3/2. The location is clamped first and the length is then cut to what remains.
TextRange TextInputDocument::clamp(TextRange range) const {
  const auto size = static_cast<std::int64_t>(text_.size());
  if (range.isNotFound()) return {size, 0};
  const std::int64_t location = std::clamp<std::int64_t>(range.location, 0, size);
  const std::int64_t length = std::clamp<std::int64_t>(range.length, 0, size - location);
  return {location, length};
}

// The range must already be clamped: a negative value would turn into a huge unsigned one, and a
// start past the end makes the string throw.
void TextInputDocument::replace(TextRange range, const std::u16string& text) {
  text_.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), text);
}

void TextInputDocument::insertText(const std::string& text, TextRange replacementRange) {
  history_.push_back("insertText \"" + text + "\" at " + rangeText(replacementRange));
  const TextRange target =
      clamp(!replacementRange.isNotFound() ? replacementRange : !marked_.isNotFound() ? marked_ : selection_);
  const std::u16string units = toUtf16(text);
  replace(target, units);
  marked_ = TextRange::notFound();
  markedAttributes_.clear();
  selection_ = {target.location + static_cast<std::int64_t>(units.size()), 0};
}

void TextInputDocument::setMarkedText(const MarkedText& text, TextRange selectionRange, TextRange replacementRange) {
  history_.push_back("setMarkedText \"" + text.text + "\" sel " + rangeText(selectionRange) + " at " +
                     rangeText(replacementRange));
  const TextRange target =
      clamp(!replacementRange.isNotFound() ? replacementRange : !marked_.isNotFound() ? marked_ : selection_);
  const std::u16string units = toUtf16(text.text);
  replace(target, units);
  const auto length = static_cast<std::int64_t>(units.size());
  // Empty marked text removes the old composition and ends the marked state, rather than leaving a
  // mark of length zero.
  if (units.empty()) {
    marked_ = TextRange::notFound();
    markedAttributes_.clear();
    selection_ = {target.location, 0};
    return;
  }
  marked_ = {target.location, length};
  markedAttributes_ = text.attributes;
  if (selectionRange.isNotFound()) {
    selection_ = {target.location + length, 0};
  } else {
    // The selection counts from the start of the marked text, not of the document. For 3 units
    // placed at 4, a selection of 1/5 is cut to 1/2 and stored as 5/2.
    const std::int64_t start = std::clamp<std::int64_t>(selectionRange.location, 0, length);
    selection_ = {target.location + start, std::clamp<std::int64_t>(selectionRange.length, 0, length - start)};
  }
}

// Hiding the caret affects this answer only; edits still use the stored selection.
TextRange TextInputDocument::selectedRange() { return options_.reportsCaret ? selection_ : TextRange::notFound(); }

TextRange TextInputDocument::markedRange() { return marked_; }

std::int64_t TextInputDocument::length() {
  return options_.providesText ? static_cast<std::int64_t>(text_.size()) : 0;
}

std::optional<std::string> TextInputDocument::attributedSubstring(TextRange range) {
  // A start exactly at the end is allowed and yields an empty string. A start outside the text is
  // refused rather than clamped, while an overlong length is cut.
  if (!options_.providesText || range.isNotFound() || range.location < 0 ||
      range.location > static_cast<std::int64_t>(text_.size())) {
    return std::nullopt;
  }
  const TextRange clamped = clamp(range);
  return fromUtf16(std::u16string_view(text_).substr(static_cast<std::size_t>(clamped.location),
                                                     static_cast<std::size_t>(clamped.length)));
}

std::optional<TextRect> TextInputDocument::lineHeightRectangle(std::int64_t index) {
  if (options_.zeroRectangles) return TextRect{};
  // "Not found" asks for the start of the selection. The rectangle moves right by one character
  // width per UTF-16 unit, so a surrogate pair takes up two widths.
  const std::int64_t at = clamp({index == TextRange::kNotFound ? selection_.location : index, 0}).location;
  return TextRect{kLineX + kCharacterWidth * static_cast<double>(at), kLineY, 1, kLineHeight};
}

std::optional<std::string> TextInputDocument::bundleIdentifier() {
  if (options_.bundleIdentifier.empty()) return std::nullopt;
  return options_.bundleIdentifier;
}

void TextInputDocument::typeText(const std::string& text) {
  marked_ = TextRange::notFound();
  markedAttributes_.clear();
  const std::u16string units = toUtf16(text);
  const TextRange target = clamp(selection_);
  replace(target, units);
  selection_ = {target.location + static_cast<std::int64_t>(units.size()), 0};
}

void TextInputDocument::deleteBackward() {
  marked_ = TextRange::notFound();
  markedAttributes_.clear();
  TextRange target = clamp(selection_);
  if (target.length == 0) {
    // Nothing stands before the caret, so only the mark has been dropped.
    if (target.location == 0) return;
    const auto at = static_cast<std::size_t>(target.location);
    // A character outside the basic plane takes two units. Both are deleted together, as removing
    // one would leave a lone surrogate.
    const bool pair = at >= 2 && isLowSurrogate(text_[at - 1]) && isHighSurrogate(text_[at - 2]);
    target = {target.location - (pair ? 2 : 1), pair ? 2 : 1};
  }
  replace(target, {});
  selection_ = {target.location, 0};
}

void TextInputDocument::moveCaret(std::int64_t delta) {
  marked_ = TextRange::notFound();
  markedAttributes_.clear();
  const TextRange current = clamp(selection_);
  std::int64_t caret = current.location + delta;
  // With a selection, a move just collapses it to the edge in that direction, whatever the
  // distance; a delta of 0 goes to the end.
  if (current.length > 0) caret = delta < 0 ? current.location : current.end();
  selection_ = clamp({caret, 0});
}

void TextInputDocument::setSelection(TextRange selection) { selection_ = clamp(selection); }

std::string TextInputDocument::text() const { return fromUtf16(text_); }

// Writes the text with "|" for the caret, braces for the selection and brackets for the marked
// text. "abc" with 1/2 marked and the caret at 3 renders as "a[bc|]"; with 0/2 selected and no
// mark it is "{ab}c".
std::string TextInputDocument::render() const {
  const auto size = static_cast<std::int64_t>(text_.size());
  const bool isMarked = !marked_.isNotFound() && marked_.length > 0;
  const TextRange selection = clamp(selection_);
  std::string out;
  std::size_t flushed = 0;
  // Runs one position past the last unit, because markers can stand at the end of the text.
  for (std::int64_t p = 0; p <= size; ++p) {
    const bool caretHere = selection.length == 0 && selection.location == p;
    const bool markEnds = isMarked && marked_.end() == p;
    std::string markers;
    // A caret at the end of the marked text sits inside it.
    if (caretHere && markEnds) {
      markers = "|]";
    } else {
      // Closing signs come before opening ones, so ranges that merely touch do not appear to
      // overlap.
      if (selection.length > 0 && selection.end() == p) markers += "}";
      if (markEnds) markers += "]";
      if (isMarked && marked_.location == p) markers += "[";
      if (selection.length > 0 && selection.location == p) markers += "{";
      if (caretHere) markers += "|";
    }
    if (markers.empty()) continue;
    // Text is converted in runs between markers, not unit by unit, which would tear surrogate
    // pairs apart.
    out += fromUtf16(std::u16string_view(text_).substr(flushed, static_cast<std::size_t>(p) - flushed));
    flushed = static_cast<std::size_t>(p);
    out += markers;
  }
  out += fromUtf16(std::u16string_view(text_).substr(flushed));
  return out;
}

std::string TextInputDocument::describe() const {
  const TextRange selection = clamp(selection_);
  std::string out = "text=\"" + text() + "\"";
  if (selection.length == 0) {
    out += " caret=" + std::to_string(selection.location);
  } else {
    out += " selection=" + rangeText(selection);
  }
  out += " marked=" + rangeText(marked_);
  return out;
}

void TextInputDocument::showCandidatePage(const std::vector<std::string>& texts, std::int64_t highlighted,
                                          const CandidatePagePosition& position) {
  // Replaces the previous page and, unlike notices and status, leaves no trace in the history.
  candidatePage_ = texts;
  highlightedCandidate_ = highlighted;
  candidatePosition_ = position;
}

void TextInputDocument::showNotice(const std::string& text) {
  notices_.push_back(text);
  history_.push_back("notice \"" + text + "\"");
}

void TextInputDocument::showStatus(const std::string& text) {
  // A new status replaces the old one, whereas notices pile up.
  status_ = text;
  history_.push_back("status \"" + text + "\"");
}

std::string TextInputDocument::renderCandidates() const {
  std::string line;
  for (std::size_t i = 0; i < candidatePage_.size(); ++i) {
    // Labels wrap at ten, so the tenth entry shows 0. Two entries with index 1 highlighted give
    // "1.a [2.b]"; a highlight outside the page marks none.
    std::string entry = std::to_string((i + 1) % 10) + "." + candidatePage_[i];
    if (static_cast<std::int64_t>(i) == highlightedCandidate_) entry = "[" + entry + "]";
    line += (line.empty() ? "" : " ") + entry;
  }
  if (!line.empty() && candidatePosition_.isExpanded) {
    // The stored page counts from 0, so page 0 of 3 reads "grid 1/3".
    line += "  grid " + std::to_string(candidatePosition_.page + 1) + "/" +
            std::to_string(candidatePosition_.pageCount);
  }
  return line;
}

}  // namespace mivela
