#pragma once
// The candidate list on show divided into pages (bar pages, five-row pages of
// the vertical bar, or rows of the expanded grid), with the current page and
// the highlight that the arrow and page keys move. A plain value owned by the
// composition model; main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/CandidateBarOrientation.h"
#include "mivela/core/CandidateFontSize.h"
#include "mivela/engine/Direction.h"
#include "mivela/engine/TranslationCache.h"

namespace mivela {

class CandidatePages {
 public:
  // Pages of the vertical bar, when it is not expanded.
  static constexpr std::int64_t kVerticalPageSize = 5;
  // The page size before the first layout.
  static constexpr std::int64_t kInitialPageSize = 9;

  // ---- The list ----
  const std::vector<Candidate>& candidates() const { return candidates_; }
  bool empty() const { return candidates_.empty(); }
  // Replaces the list; page and highlight stay until the next layOut.
  void setCandidates(std::vector<Candidate> candidates) { candidates_ = std::move(candidates); }
  // Inserts at min(index, size).
  void insertCandidate(std::size_t index, Candidate candidate);
  void clearCandidates() { candidates_.clear(); }

  // ---- Layout inputs ----
  CandidateBarOrientation orientation() const { return orientation_; }
  void setOrientation(CandidateBarOrientation orientation) { orientation_ = orientation; }
  CandidateFontSize fontSize() const { return fontSize_; }
  void setFontSize(CandidateFontSize size) { fontSize_ = size; }
  // The grid view.
  bool isExpanded() const { return isExpanded_; }
  void setExpanded(bool expanded) { isExpanded_ = expanded; }
  // The vertical bar, not expanded: fixed pages of five, stepped with up and
  // down.
  bool isVerticalList() const { return orientation_ == CandidateBarOrientation::vertical && !isExpanded_; }

  // ---- Pages and highlight ----
  // The first index of each page, strictly increasing from 0; [0] for an
  // empty list.
  const std::vector<std::int64_t>& breakpoints() const { return breakpoints_; }
  std::int64_t currentPage() const { return currentPage_; }
  // The number of candidates on the current page as of the last layOut.
  std::int64_t pageSize() const { return pageSize_; }
  // The position of the highlight within the current page.
  std::int64_t highlightedIndex() const { return highlightedIndex_; }

  // Pages the list again for the layout inputs: fixed pages of five in the
  // vertical list, else measured cells (sized for the candidate and its
  // first translation when `withTranslations`). The highlighted candidate
  // keeps its highlight.
  void layOut(const std::optional<TranslationLists>& translations, bool withTranslations);
  // The same with the new page starts given (strictly increasing from 0).
  // An empty list leaves one empty page and keeps page and highlight.
  void layOut(std::vector<std::int64_t> breakpoints);
  // Moves to a page with the highlight clamped to it (negative counts as 0);
  // false, changing nothing, when the page does not exist or is the current
  // one. The page size follows on the next layOut.
  bool goToPage(std::int64_t page, std::int64_t highlight);
  // One arrow key as the layout maps it: the next or previous candidate
  // (across the page edge), or the next or previous page (the same column
  // in the grid). Nothing moves at either end.
  void moveHighlight(Direction direction);
  // The candidate at a position of the current page, or nothing.
  std::optional<Candidate> candidateAtPageIndex(std::int64_t index) const;
  // The first candidate of the first page highlighted.
  void rewind() {
    highlightedIndex_ = 0;
    currentPage_ = 0;
  }
  // No list: one empty page of size 0, not expanded.
  void reset();

  // Pages of `pageSize` over `count` candidates: 0, pageSize, ... below
  // count; [0] when there are none.
  static std::vector<std::int64_t> fixedBreakpoints(std::int64_t count, std::int64_t pageSize);

 private:
  std::int64_t pageStart(std::int64_t page) const { return breakpoints_[static_cast<std::size_t>(page)]; }
  std::int64_t pageEnd(std::int64_t page) const;

  std::vector<Candidate> candidates_;
  std::vector<std::int64_t> breakpoints_{0};
  std::int64_t currentPage_ = 0;
  std::int64_t pageSize_ = kInitialPageSize;
  std::int64_t highlightedIndex_ = 0;
  CandidateBarOrientation orientation_ = CandidateBarOrientation::horizontal;
  CandidateFontSize fontSize_ = CandidateFontSize::size16;
  bool isExpanded_ = false;
};

}  // namespace mivela
