/*
 * Splits a sentence into word, space and line-break runs that cover its UTF-16 units in order, and
 * ties them to the analysis chunks. The chunks are first sorted and filtered so that their spans
 * lie inside the text without overlap; the run builder relies on this. It then makes one pass,
 * holding back a pending run of a word with its punctuation until something ends it.
 */
#include "mivela/ai/SentenceRuns.h"

#include <algorithm>
#include <unordered_set>

#include "mivela/platform/UnicodeText.h"
#include "mivela/platform/Utf16.h"

namespace mivela {
namespace {

using Kind = SentenceRuns::Run::Kind;

bool isSpace(char16_t unit) {
  return unit == 0x0009 || unit == 0x0020 || unit == 0x00A0 || (unit >= 0x2000 && unit <= 0x200B) || unit == 0x3000;
}
bool isLineBreak(char16_t unit) { return unit == 0x000A || unit == 0x000D; }
// Covers ideographs of a single UTF-16 unit; those written as surrogate pairs are handled as
// surrogates.
bool isIdeograph(char16_t unit) { return (unit >= 0x3400 && unit <= 0x9FFF) || (unit >= 0xF900 && unit <= 0xFAFF); }
bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
// Half of a surrogate pair is no character to classify, so it is treated like punctuation and both
// halves stay in the same pending run.
bool isAlphanumeric(char16_t unit) { return !isSurrogate(unit) && unicode_text::isUnicodeAlphanumeric(unit); }
bool isWordUnit(char16_t unit) { return isAlphanumeric(unit) && !isIdeograph(unit); }
// Joins two word units into one word: don't, well-known, it’s.
bool isInnerMark(char16_t unit) { return unit == u'\'' || unit == u'-' || unit == 0x2019; }

// Keeps chunks that can be drawn side by side: with a span, not empty, inside the text and not
// overlapping an earlier one. For a text of 7 units and spans 0 to 5, 3 to 7 and 5 to 7, the
// second is dropped and the third stays. With equal starts the stable sort favours the one given
// first.
std::vector<PassageAnalysis::Chunk> drawableChunks(const std::vector<PassageAnalysis::Chunk>& given,
                                                   std::int64_t textLength) {
  std::vector<PassageAnalysis::Chunk> sorted = given;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return (a.span ? a.span->start : 0) < (b.span ? b.span->start : 0);
  });
  std::vector<PassageAnalysis::Chunk> drawable;
  std::int64_t lastEnd = 0;
  for (auto& chunk : sorted) {
    if (!chunk.span || chunk.span->length < 1 || chunk.span->start < lastEnd) continue;
    const std::int64_t end = chunk.span->start + chunk.span->length;
    // Skipped before lastEnd changes, so a chunk that overruns the text does not block a later
    // one.
    if (end > textLength) continue;
    lastEnd = end;
    drawable.push_back(std::move(chunk));
  }
  return drawable;
}

// The one pass over the code units; see SentenceRuns.
class RunBuilder {
 public:
  // Every chunk must have a span, as drawableChunks ensures. Units and chunks are only referenced,
  // so both must outlive the builder.
  RunBuilder(std::u16string_view units, const std::vector<PassageAnalysis::Chunk>& chunks)
      : units_(units), chunks_(chunks), length_(static_cast<std::int64_t>(units.size())) {
    for (const auto& chunk : chunks_) {
      boundaries_.insert(chunk.span->start);
      boundaries_.insert(chunk.span->start + chunk.span->length);
    }
  }

  // Moves the finished runs out, so it can be called once per builder. "(cases), he" gives the
  // word run "(cases),", a space and the word run "he"; the word range of the first covers only
  // "cases".
  std::vector<SentenceRuns::Run> build() {
    std::int64_t i = 0;
    while (i < length_) {
      // Ending the pending run at each chunk edge keeps a word run from reaching into two chunks.
      if (i > 0 && isBoundary(i)) close(i);
      const char16_t unit = at(i);
      if (isSpace(unit)) {
        i = space(i);
      } else if (isLineBreak(unit)) {
        close(i);
        append({.kind = Kind::lineBreak, .range = {i, 1}});
        ++i;
      } else if (isIdeograph(unit)) {
        // Each ideograph is a word run of its own, without a word range.
        close(i);
        appendWordRun({i, 1}, std::nullopt);
        ++i;
      } else if (!isAlphanumeric(unit)) {
        // An opening mark starts the pending run and waits for its word; a closing mark just
        // extends the run already pending.
        if (!pendingStart_) pendingStart_ = i;
        ++i;
      } else {
        i = word(i);
      }
    }
    close(length_);
    return std::move(runs_);
  }

 private:
  char16_t at(std::int64_t index) const { return units_[static_cast<std::size_t>(index)]; }
  bool isBoundary(std::int64_t index) const { return boundaries_.contains(index); }

  // The drawable chunk whose span holds `position`.
  std::optional<std::size_t> chunkAt(std::int64_t position) const {
    for (std::size_t k = 0; k < chunks_.size(); ++k) {
      const auto& span = *chunks_[k].span;
      // The chunks are sorted by start, so no later one can hold the position either.
      if (span.start > position) break;
      if (position < span.start + span.length) return k;
    }
    return std::nullopt;
  }

  void append(SentenceRuns::Run run) {
    run.id = static_cast<std::int64_t>(runs_.size());
    runs_.push_back(std::move(run));
  }

  void appendWordRun(TextSpan range, std::optional<TextSpan> wordRange) {
    SentenceRuns::Run run{.kind = Kind::word, .range = range, .wordRange = wordRange};
    if (wordRange) {
      run.word = fromUtf16(units_.substr(static_cast<std::size_t>(wordRange->start),
                                         static_cast<std::size_t>(wordRange->length)));
    }
    run.chunk = chunkAt(range.start);
    // The insertion succeeds only for the first word run of a chunk, which makes that run the
    // start.
    run.startsChunk = run.chunk && startedChunks_.insert(*run.chunk).second;
    append(std::move(run));
  }

  // Ends the pending run just before position; does nothing when none is pending or when it would
  // be empty.
  void close(std::int64_t position) {
    if (!pendingStart_ || *pendingStart_ >= position) return;
    appendWordRun({*pendingStart_, position - *pendingStart_}, pendingWord_);
    pendingStart_.reset();
    pendingWord_.reset();
  }

  std::int64_t space(std::int64_t i) {
    close(i);
    std::int64_t end = i + 1;
    while (end < length_ && !isBoundary(end) && isSpace(at(end))) ++end;
    SentenceRuns::Run run{.kind = Kind::space, .range = {i, end - i}};
    // Only spaces strictly inside a chunk belong to it.
    if (const auto k = chunkAt(i)) {
      const TextSpan& span = *chunks_[*k].span;
      // Spaces that touch a chunk's edge stay without a chunk: in a chunk from 0 to 10, a space at
      // 4 belongs to it and one at 9 does not.
      if (span.start < i && span.start + span.length > end) run.chunk = k;
    }
    append(std::move(run));
    return end;
  }

  // Reads the word from i and returns its end. An inner mark is taken only with a word unit after
  // it in the same chunk, so "well-known" is one word, while the last mark of "dogs'" is left to
  // the loop as punctuation.
  std::int64_t word(std::int64_t i) {
    std::int64_t end = i + 1;
    while (end < length_ && !isBoundary(end)) {
      if (isWordUnit(at(end))) {
        ++end;
      } else if (isInnerMark(at(end)) && end + 1 < length_ && !isBoundary(end + 1) && isWordUnit(at(end + 1))) {
        end += 2;
      } else {
        break;
      }
    }
    // A run holds at most one word, so "and/or" becomes "and/" and "or".
    if (pendingWord_) close(i);
    if (!pendingStart_) pendingStart_ = i;
    pendingWord_ = TextSpan{i, end - i};
    return end;
  }

  std::u16string_view units_;
  const std::vector<PassageAnalysis::Chunk>& chunks_;
  const std::int64_t length_;
  std::unordered_set<std::int64_t> boundaries_;
  std::unordered_set<std::size_t> startedChunks_;
  std::vector<SentenceRuns::Run> runs_;
  std::optional<std::int64_t> pendingStart_;
  std::optional<TextSpan> pendingWord_;
};

}  // namespace

SentenceRuns::SentenceRuns(std::string_view text, const std::vector<PassageAnalysis::Chunk>& given) {
  const std::u16string units = toUtf16(text);
  // The filtered list is stored first because the chunk index in a run refers to it and not to the
  // given list.
  chunks = drawableChunks(given, static_cast<std::int64_t>(units.size()));
  runs = RunBuilder(units, chunks).build();
}

}  // namespace mivela
