/*
 * Carries the controller's text calls to an IBus engine and answers its questions from what the
 * application last reported. The controller counts in UTF-16 units and IBus in code points, so
 * offsets are converted on the way in and out. Caret, selection and text are read from a stored
 * copy of the surrounding text, which a commit edits at once. The lengths and flags of what is on
 * show keep a hide from being sent when nothing is there.
 */
#include "IBusEngineClient.h"

#include <algorithm>

#include "mivela/platform/Utf16.h"

namespace mivela {
namespace {

// The number of code points in UTF-16 units [0, offset) of the text.
guint codePoints(std::u16string_view text, std::int64_t offset) {
  guint count = 0;
  // Offsets outside the text are pulled to its ends. For a letter, a surrogate pair and a letter
  // (4 units), offset 3 gives 2 code points and offset 4 gives 3.
  const auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size())));
  for (std::size_t i = 0; i < end; ++i) {
    // A low surrogate completes the code point its high surrogate began.
    if (text[i] < 0xDC00 || text[i] > 0xDFFF) ++count;
  }
  return count;
}

// The UTF-16 offset of code point `index` of the text.
std::int64_t utf16Offset(std::u16string_view text, guint index) {
  // The inverse of codePoints: in the same 4 units, index 2 steps 0, 1, 3 and gives 3. An index
  // past the end gives the text's length.
  std::size_t i = 0;
  for (guint seen = 0; i < text.size() && seen < index; ++seen) {
    // A high surrogate in the last position counts as one unit, so the offset cannot pass the end.
    i += (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
  }
  return static_cast<std::int64_t>(i);
}

}  // namespace

// No reference to the engine is taken, so detach has to come before the engine is destroyed.
IBusEngineClient::IBusEngineClient(IBusEngine* engine, std::string clientName, RectConverter toPlatform,
                                   CompositionText compositionText, LookupTableOptions lookupTable)
    : engine_(engine),
      clientName_(std::move(clientName)),
      toPlatform_(std::move(toPlatform)),
      compositionText_(std::move(compositionText)),
      lookupTable_(std::move(lookupTable)) {}

// The table is hidden first, since that still needs engine_. The preedit is only forgotten, not
// cleared.
void IBusEngineClient::detach() {
  hideLookupTable();
  engine_ = nullptr;
  surrounding_.reset();
  preeditLength_ = 0;
}

// Stored whatever the capabilities say; surrounding() decides at reading time whether it may be
// used.
void IBusEngineClient::setSurroundingText(const std::string& text, guint cursor, guint anchor) {
  Surrounding next;
  next.text = toUtf16(text);
  next.cursor = utf16Offset(next.text, cursor);
  next.anchor = utf16Offset(next.text, anchor);
  surrounding_ = std::move(next);
}

void IBusEngineClient::setCursorLocation(int x, int y, int width, int height) {
  // An all-zero rectangle is taken as no caret position, which makes drawsCandidatePages turn to
  // the lookup table.
  if (x == 0 && y == 0 && width == 0 && height == 0) {
    cursorRect_.reset();
    return;
  }
  const TextRect rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                      static_cast<double>(height)};
  cursorRect_ = toPlatform_ ? toPlatform_(rect) : rect;
}

// The pointer leads into surrounding_, so use it within the call and do not keep it across
// setSurroundingText or detach.
const IBusEngineClient::Surrounding* IBusEngineClient::surrounding() const {
  if (!engine_ || !(capabilities_ & IBUS_CAP_SURROUNDING_TEXT) || !surrounding_) return nullptr;
  return &*surrounding_;
}

// A length of 0 means that nothing is shown, so repeated calls send nothing. The clear mode keeps
// IBus from committing the emptied preedit.
void IBusEngineClient::hidePreedit() {
  if (!engine_ || preeditLength_ == 0) return;
  ibus_engine_update_preedit_text_with_mode(engine_, ibus_text_new_from_static_string(""), 0, FALSE,
                                            IBUS_ENGINE_PREEDIT_CLEAR);
  preeditLength_ = 0;
}

void IBusEngineClient::hideLookupTable() {
  // Goes before the guard, so the annotation is taken away even when the table is already hidden.
  hideAuxiliaryText();
  if (!engine_ || !lookupTableShown_) return;
  ibus_engine_hide_lookup_table(engine_);
  lookupTableShown_ = false;
}

void IBusEngineClient::hideAuxiliaryText() {
  // The stored text doubles as the flag that something is on show.
  if (!engine_ || auxiliaryText_.empty()) return;
  ibus_engine_hide_auxiliary_text(engine_);
  auxiliaryText_.clear();
}

void IBusEngineClient::showCandidateAnnotation(const std::string& text) {
  if (!engine_) return;
  // An annotation needs a table on show, so showCandidatePage has to come before this call.
  if (text.empty() || !lookupTableShown_) {
    hideAuxiliaryText();
    return;
  }
  if (text == auxiliaryText_) return;
  ibus_engine_update_auxiliary_text(engine_, ibus_text_new_from_string(text.c_str()), TRUE);
  auxiliaryText_ = text;
}

bool IBusEngineClient::drawsCandidatePages() const {
  return engine_ != nullptr && (lookupTable_.always || !cursorRect_);
}

void IBusEngineClient::showCandidatePage(const std::vector<std::string>& texts, std::int64_t highlighted,
                                         const CandidatePagePosition& /*position*/) {
  if (!engine_) return;
  // On X11 with a caret rectangle the input method's own panel stands at
  // the caret.
  if (texts.empty() || !drawsCandidatePages()) {
    hideLookupTable();
    return;
  }
  // IBus's pages hold at most 16 candidates.
  const guint size = static_cast<guint>(std::min<std::size_t>(texts.size(), 16));
  // A highlight outside the page is dropped: with 20 texts and highlight 17, size is 16, the
  // cursor goes to 0 and is not drawn.
  const bool hasHighlight = highlighted >= 0 && highlighted < static_cast<std::int64_t>(size);
  IBusLookupTable* table =
      ibus_lookup_table_new(size, hasHighlight ? static_cast<guint>(highlighted) : 0, hasHighlight, FALSE);
  // The new table starts with a floating reference. Sinking it makes it ours, so it survives the
  // update call and the unref below releases it.
  g_object_ref_sink(table);
  for (guint i = 0; i < size; ++i) {
    ibus_lookup_table_append_candidate(table, ibus_text_new_from_string(texts[i].c_str()));
    // The number keys that choose them: 1 to 9, then 0.
    const std::string label = std::to_string((i + 1) % 10);
    ibus_lookup_table_append_label(table, ibus_text_new_from_string(label.c_str()));
  }
  // Asked anew for each page, so a change of orientation shows on the next one; without the
  // callback the row is horizontal.
  const bool vertical = lookupTable_.vertical && lookupTable_.vertical();
  ibus_lookup_table_set_orientation(table, vertical ? IBUS_ORIENTATION_VERTICAL : IBUS_ORIENTATION_HORIZONTAL);
  ibus_engine_update_lookup_table(engine_, table, TRUE);
  g_object_unref(table);
  lookupTableShown_ = true;
}

void IBusEngineClient::insertText(const std::string& text, TextRange replacementRange) {
  if (!engine_ || muted_) return;
  // The preedit goes before the commit, or the composition would stand beside the text that
  // replaces it.
  hidePreedit();
  // The replaced range, in the surrounding text, as IBus counts it: code
  // points from the caret.
  if (const Surrounding* around = surrounding(); around && !replacementRange.isNotFound()) {
    // With "hello wor", the caret at 9 and the range {6, 3}, the start is 6 - 9 = -3 from the
    // caret and the count 3. Committing "world" then makes the copy "hello world" with the caret
    // at 11.
    const auto size = static_cast<std::int64_t>(around->text.size());
    const std::int64_t start = std::clamp<std::int64_t>(replacementRange.location, 0, size);
    const std::int64_t end = std::clamp<std::int64_t>(replacementRange.end(), start, size);
    const auto startPoint = static_cast<gint>(codePoints(around->text, start));
    const auto cursorPoint = static_cast<gint>(codePoints(around->text, around->cursor));
    const guint count = codePoints(around->text, end) - codePoints(around->text, start);
    if (count > 0) ibus_engine_delete_surrounding_text(engine_, startPoint - cursorPoint, count);
    // Until the application says otherwise, the text is what it will be.
    surrounding_->text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), toUtf16(text));
    surrounding_->cursor = surrounding_->anchor = start + utf16Length(text);
  } else if (surrounding_) {
    // Without a usable range a commit replaces the selection, so the copy does too. Cursor 5 and
    // anchor 2 replace units 2 to 5.
    const std::int64_t start = std::min(surrounding_->cursor, surrounding_->anchor);
    const std::int64_t end = std::max(surrounding_->cursor, surrounding_->anchor);
    surrounding_->text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), toUtf16(text));
    surrounding_->cursor = surrounding_->anchor = start + utf16Length(text);
  }
  // Empty text with a range only deletes; no empty commit is sent.
  if (!text.empty()) ibus_engine_commit_text(engine_, ibus_text_new_from_string(text.c_str()));
}

// Shows the text a commit would give, but takes the underlines and caret from the marked text, so
// each offset is mapped from one to the other. If they cannot be matched, the caret goes to the
// end.
void IBusEngineClient::setMarkedText(const MarkedText& marked, TextRange selectionRange, TextRange /*replacement*/) {
  if (!engine_ || muted_) return;
  if (marked.text.empty()) {
    hidePreedit();
    return;
  }
  const std::u16string shown = toUtf16(marked.text);
  const std::string committed = compositionText_ ? compositionText_() : std::string();
  const std::u16string units = committed.empty() ? shown : toUtf16(committed);
  // Offsets of the marked text in the committed text: what the latter
  // lacks (the spaces and apostrophes between syllables) is skipped. When
  // the two do not align, the whole preedit is underlined.
  std::vector<std::int64_t> offsets(shown.size() + 1, 0);
  bool aligned = true;
  std::size_t j = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // "zhong guo" against "zhongguo": the space at 5 and the "g" at 6 both map to 5, so the range
    // {6, 3} becomes 5 to 8.
    offsets[i] = static_cast<std::int64_t>(j);
    // Equality is tested before skipping, so an apostrophe that stands in both texts is matched,
    // not dropped.
    if (j < units.size() && shown[i] == units[j]) {
      ++j;
    } else if (shown[i] != u' ' && shown[i] != u'\'') {
      aligned = false;
      break;
    }
  }
  offsets[shown.size()] = static_cast<std::int64_t>(j);
  // Units left over mean that the marked text covers only a beginning of the committed text; that
  // counts as not aligned.
  aligned = aligned && j == units.size();
  const auto size = static_cast<std::int64_t>(units.size());
  const auto toUnits = [&](std::int64_t offset) {
    const auto last = static_cast<std::int64_t>(shown.size());
    return offsets[static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, last))];
  };
  IBusText* text = ibus_text_new_from_string(fromUtf16(units).c_str());
  for (const auto& attribute : marked.attributes) {
    std::int64_t start = 0;
    std::int64_t end = size;
    if (aligned) {
      start = toUnits(attribute.range.location);
      end = std::max(start, toUnits(attribute.range.end()));
    } else if (attribute.underline != MarkedTextAttribute::Underline::single) {
      continue;
    }
    // A range can shrink to nothing, as {5, 1} over the skipped space above does.
    if (start == end) continue;
    const guint from = codePoints(units, start);
    const guint to = codePoints(units, end);
    if (attribute.underline != MarkedTextAttribute::Underline::none) {
      // The active part stands out with a double line.
      const guint style = attribute.underline == MarkedTextAttribute::Underline::thick ? IBUS_ATTR_UNDERLINE_DOUBLE
                                                                                       : IBUS_ATTR_UNDERLINE_SINGLE;
      ibus_text_append_attribute(text, IBUS_ATTR_TYPE_UNDERLINE, style, from, to);
    }
    if (attribute.foreground == MarkedTextAttribute::Color::red) {
      ibus_text_append_attribute(text, IBUS_ATTR_TYPE_FOREGROUND, 0xFF0000, from, to);
    }
  }
  const std::int64_t caret =
      selectionRange.isNotFound() || !aligned ? size : toUnits(selectionRange.location);
  // IBus (or the application's module) commits the preedit by itself on a
  // reset and when the application loses the focus: it holds what a
  // commit gives.
  ibus_engine_update_preedit_text_with_mode(engine_, text, codePoints(units, caret), TRUE, IBUS_ENGINE_PREEDIT_COMMIT);
  // Counts the committed text that is really shown, not the marked text, which may be longer by
  // its separators.
  preeditLength_ = size;
}

// Caret and anchor may stand in either order: cursor 4 and anchor 9 give {4, 5}, as do cursor 9
// and anchor 4.
TextRange IBusEngineClient::selectedRange() {
  const Surrounding* around = surrounding();
  if (!around) return TextRange::notFound();
  return {std::min(around->cursor, around->anchor), std::abs(around->cursor - around->anchor)};
}

TextRange IBusEngineClient::markedRange() {
  if (preeditLength_ == 0) return TextRange::notFound();
  const TextRange caret = selectedRange();
  if (caret.isNotFound()) return TextRange::notFound();
  // The stored text does not hold the preedit, so its range is placed at the start of the
  // selection, with the length shown.
  return {caret.location, preeditLength_};
}

std::int64_t IBusEngineClient::length() {
  const Surrounding* around = surrounding();
  return around ? static_cast<std::int64_t>(around->text.size()) : 0;
}

// The range is cut to the stored text, so one past the end gives an empty string; nullopt is kept
// for no text or no range.
std::optional<std::string> IBusEngineClient::attributedSubstring(TextRange range) {
  const Surrounding* around = surrounding();
  if (!around || range.isNotFound()) return std::nullopt;
  const auto size = static_cast<std::int64_t>(around->text.size());
  const std::int64_t start = std::clamp<std::int64_t>(range.location, 0, size);
  const std::int64_t end = std::clamp<std::int64_t>(range.end(), start, size);
  return fromUtf16(std::u16string_view(around->text).substr(static_cast<std::size_t>(start),
                                                             static_cast<std::size_t>(end - start)));
}

std::optional<TextRect> IBusEngineClient::lineHeightRectangle(std::int64_t /*index*/) {
  // The rectangle outlives detach, so the engine is checked here. The index is ignored, for IBus
  // reports one rectangle, the caret's.
  if (!engine_) return std::nullopt;
  return cursorRect_;
}

std::optional<std::string> IBusEngineClient::bundleIdentifier() {
  if (clientName_.empty()) return std::nullopt;
  return clientName_;
}

}  // namespace mivela
