// Pages, highlight and layers of the candidate list on show.

#include <algorithm>
#include <limits>

#include "mivela/engine/CandidatePaging.h"
#include "mivela/engine/KeyViewModel.h"

namespace mivela {

void KeyViewModel::recomputePageBreakpoints(const std::optional<TranslationLists>& translations) {
  const auto count = static_cast<std::int64_t>(displayedCandidates_.size());
  verticalPanelHeight_ = kVerticalPanelHeight;
  if (count == 0) {
    pageBreakpoints_ = {0};
    pageSize_ = 0;
    return;
  }
  // The highlighted candidate keeps its highlight across the new layout.
  std::int64_t anchor = 0;
  if (currentPage_ >= 0 && currentPage_ < static_cast<std::int64_t>(pageBreakpoints_.size())) {
    anchor = std::clamp<std::int64_t>(pageBreakpoints_[static_cast<std::size_t>(currentPage_)] + highlightedIndex_, 0,
                                      count - 1);
  }
  if (barOrientation_ == CandidateBarOrientation::vertical && !isExpanded_) {
    pageBreakpoints_.clear();
    for (std::int64_t start = 0; start < count; start += kVerticalPageSize) pageBreakpoints_.push_back(start);
  } else {
    pageBreakpoints_ = candidatePageBreakpoints(displayedCandidates_, translations, cachedFontSize_,
                                                inputMode_ == InputMode::chinesePreview, isExpanded_);
  }
  const auto page = std::upper_bound(pageBreakpoints_.begin(), pageBreakpoints_.end(), anchor);
  currentPage_ = page == pageBreakpoints_.begin() ? 0 : (page - pageBreakpoints_.begin()) - 1;
  const auto start = pageBreakpoints_[static_cast<std::size_t>(currentPage_)];
  const auto end = currentPage_ + 1 < static_cast<std::int64_t>(pageBreakpoints_.size())
                       ? pageBreakpoints_[static_cast<std::size_t>(currentPage_ + 1)]
                       : count;
  pageSize_ = end - start;
  highlightedIndex_ = anchor - start;
}

bool KeyViewModel::goToPage(std::int64_t pageIndex, std::int64_t highlight) {
  const auto pages = static_cast<std::int64_t>(pageBreakpoints_.size());
  if (pageIndex < 0 || pageIndex >= pages || pageIndex == currentPage_) return false;
  const auto start = pageBreakpoints_[static_cast<std::size_t>(pageIndex)];
  const auto end = pageIndex + 1 < pages ? pageBreakpoints_[static_cast<std::size_t>(pageIndex + 1)]
                                         : static_cast<std::int64_t>(displayedCandidates_.size());
  currentPage_ = pageIndex;
  highlightedIndex_ = std::max<std::int64_t>(0, std::min(std::max<std::int64_t>(highlight, 0), end - start - 1));
  return true;
}

void KeyViewModel::moveHighlight(Direction direction) {
  const bool verticalList = barOrientation_ == CandidateBarOrientation::vertical && !isExpanded_;
  const Direction previousKey = verticalList ? Direction::up : Direction::left;
  const Direction nextKey = verticalList ? Direction::down : Direction::right;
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
  publishCandidates();
}

void KeyViewModel::toggleActiveLayer() {
  if (inputMode_ != InputMode::chinesePreview) return;
  activeLayer_ = activeLayer_ == ActiveLayer::chinese ? ActiveLayer::english : ActiveLayer::chinese;
  publishCandidates();
}

std::optional<Candidate> KeyViewModel::candidateAtPageIndex(std::int64_t pageIndex) const {
  if (pageIndex < 0 || pageIndex >= pageSize_) return std::nullopt;
  std::int64_t start = 0;
  if (currentPage_ >= 0 && currentPage_ < static_cast<std::int64_t>(pageBreakpoints_.size())) {
    start = pageBreakpoints_[static_cast<std::size_t>(currentPage_)];
  }
  const auto index = start + pageIndex;
  if (index < 0 || index >= static_cast<std::int64_t>(displayedCandidates_.size())) return std::nullopt;
  return displayedCandidates_[static_cast<std::size_t>(index)];
}

}  // namespace mivela
