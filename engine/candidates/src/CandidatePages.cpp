/*
 * Splits the candidates into pages and moves a highlight through them. breakpoints_ holds the
 * index at which each page starts; the page size and the highlight are relative to the current
 * page. After the candidates change, a new layout has to run before these figures fit the list
 * again. Key presses then step inside the page and turn it at its edges.
 */
#include "mivela/engine/CandidatePages.h"

#include <algorithm>
#include <limits>

#include "mivela/engine/CandidatePaging.h"

namespace mivela {

void CandidatePages::insertCandidate(std::size_t index, Candidate candidate) {
  candidates_.insert(candidates_.begin() + static_cast<std::ptrdiff_t>(std::min(index, candidates_.size())),
                     std::move(candidate));
}

// Exclusive end. With starts {0, 9, 18} and 20 candidates, page 1 ends at 18 and page 2 at 20.
std::int64_t CandidatePages::pageEnd(std::int64_t page) const {
  return page + 1 < static_cast<std::int64_t>(breakpoints_.size()) ? pageStart(page + 1)
                                                                   : static_cast<std::int64_t>(candidates_.size());
}

void CandidatePages::layOut(const std::optional<TranslationLists>& translations, bool withTranslations) {
  if (candidates_.empty()) {
    layOut(std::vector<std::int64_t>{0});
  } else if (isVerticalList()) {
    layOut(fixedBreakpoints(static_cast<std::int64_t>(candidates_.size()), kVerticalPageSize));
  } else {
    layOut(candidatePageBreakpoints(candidates_, translations, fontSize_, withTranslations, isExpanded_));
  }
}

// Keeps the same absolute index highlighted across a new layout. Page 1 of {0, 5} with highlight 2
// gives anchor 7; on new starts {0, 4, 8} that is page 1 with highlight 3.
void CandidatePages::layOut(std::vector<std::int64_t> breakpoints) {
  const auto count = static_cast<std::int64_t>(candidates_.size());
  if (count == 0) {
    breakpoints_ = {0};
    pageSize_ = 0;
    return;
  }
  // The absolute index of the highlighted candidate, found on the old pages.
  std::int64_t anchor = 0;
  if (currentPage_ >= 0 && currentPage_ < static_cast<std::int64_t>(breakpoints_.size())) {
    // The list may have become shorter since the old layout, so the anchor is held to its last
    // candidate.
    anchor = std::clamp<std::int64_t>(pageStart(currentPage_) + highlightedIndex_, 0, count - 1);
  }
  breakpoints_ = std::move(breakpoints);
  // Finds the first start past the anchor; the page before it is the one that holds the anchor.
  const auto page = std::upper_bound(breakpoints_.begin(), breakpoints_.end(), anchor);
  currentPage_ = page == breakpoints_.begin() ? 0 : (page - breakpoints_.begin()) - 1;
  const auto start = pageStart(currentPage_);
  pageSize_ = pageEnd(currentPage_) - start;
  highlightedIndex_ = anchor - start;
}

bool CandidatePages::goToPage(std::int64_t page, std::int64_t highlight) {
  // Refusing pages out of range makes a key press at either end of the list do nothing.
  if (page < 0 || page >= static_cast<std::int64_t>(breakpoints_.size()) || page == currentPage_) return false;
  const auto size = pageEnd(page) - pageStart(page);
  currentPage_ = page;
  // The target page may be shorter: highlight 6 on a page of 4 becomes 3.
  highlightedIndex_ = std::max<std::int64_t>(0, std::min(std::max<std::int64_t>(highlight, 0), size - 1));
  return true;
}

void CandidatePages::moveHighlight(Direction direction) {
  // The keys along the list's direction step by one candidate; the other two turn pages.
  const Direction previousKey = isVerticalList() ? Direction::up : Direction::left;
  const Direction nextKey = isVerticalList() ? Direction::down : Direction::right;
  if (direction == nextKey) {
    if (highlightedIndex_ < pageSize_ - 1) {
      ++highlightedIndex_;
    } else {
      goToPage(currentPage_ + 1, 0);
    }
  } else if (direction == previousKey) {
    if (highlightedIndex_ > 0) {
      --highlightedIndex_;
    } else {
      // Clamped to the last candidate of the previous page.
      goToPage(currentPage_ - 1, std::numeric_limits<std::int64_t>::max());
    }
  } else if (isExpanded_) {
    // Up and down move by grid rows and keep the column.
    goToPage(direction == Direction::down ? currentPage_ + 1 : currentPage_ - 1, highlightedIndex_);
  } else {
    const bool forward = direction == Direction::down || direction == Direction::right;
    goToPage(forward ? currentPage_ + 1 : currentPage_ - 1, 0);
  }
}

std::optional<Candidate> CandidatePages::candidateAtPageIndex(std::int64_t index) const {
  // The index counts from the start of the current page, not of the list.
  if (index < 0 || index >= pageSize_) return std::nullopt;
  std::int64_t start = 0;
  if (currentPage_ >= 0 && currentPage_ < static_cast<std::int64_t>(breakpoints_.size())) {
    start = pageStart(currentPage_);
  }
  const auto at = start + index;
  if (at < 0 || at >= static_cast<std::int64_t>(candidates_.size())) return std::nullopt;
  return candidates_[static_cast<std::size_t>(at)];
}

void CandidatePages::reset() {
  candidates_.clear();
  // One page remains even without candidates, so page 0 is still a valid page.
  breakpoints_ = {0};
  currentPage_ = 0;
  pageSize_ = 0;
  highlightedIndex_ = 0;
  isExpanded_ = false;
}

std::vector<std::int64_t> CandidatePages::fixedBreakpoints(std::int64_t count, std::int64_t pageSize) {
  std::vector<std::int64_t> starts;
  // A step below 1 would keep the loop from advancing. With valid input, 20 candidates by 9 give
  // {0, 9, 18}.
  if (pageSize < 1) return {0};
  for (std::int64_t start = 0; start < count; start += pageSize) starts.push_back(start);
  if (starts.empty()) starts.push_back(0);
  return starts;
}

}  // namespace mivela
