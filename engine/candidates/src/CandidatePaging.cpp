/*
 * Works out at which candidates the pages start, from the measured widths of their texts. In the
 * collapsed bar a text becomes a padded cell width, packed against a page width; in the expanded
 * grid it becomes a number of columns, packed into rows. Both packers are greedy and keep the
 * candidates' order, and their result begins with 0. The two candidatePageBreakpoints() overloads
 * share this path and differ in how they measure: through the cached width function or through the
 * caller's measurer.
 */
#include "mivela/engine/CandidatePaging.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "mivela/engine/CandidateTextWidth.h"

namespace mivela {
namespace {

constexpr double kCandidateGap = 30;
constexpr double kPlainCellPadding = 30;
constexpr double kTranslatedCellPadding = 40;
constexpr double kCellMargin = 2;
constexpr double kPlainPageWidth = kCandidatePageWidth;
constexpr double kTranslatedPageWidth = kCandidatePageWidthWithTranslations;
constexpr double kGridCellPadding = 42;
constexpr double kGridCellWidth = kCandidateGridCellWidth;

// A rounded width of a text at a point size and weight.
using Measure = std::function<double(std::string_view, double, double)>;

// The first translation of candidate `index`, or nothing.
const std::string* firstTranslation(const std::optional<TranslationLists>& translations, std::size_t index,
                                    bool withTranslations) {
  // The lists may be fewer than the candidates; a candidate past their end counts as untranslated.
  if (!withTranslations || !translations || index >= translations->size()) return nullptr;
  const auto& list = (*translations)[index];
  // An empty first translation counts as none, even when later entries have text.
  if (list.empty() || list.front().empty()) return nullptr;
  // Points into the caller's lists, so it must not outlive them.
  return &list.front();
}

// The wider of the candidate and its first translation, both semibold.
double translatedWidth(const Measure& measure, const std::string& text, const std::string* translation,
                       CandidatePointSizes sizes) {
  double width = measure(text, sizes.candidate, kCandidateFontWeightSemibold);
  if (translation) width = std::max(width, measure(*translation, sizes.translation, kCandidateFontWeightSemibold));
  return width;
}

}  // namespace

CandidatePointSizes candidatePointSizes(CandidateFontSize size) {
  switch (size) {
    case CandidateFontSize::small:
      return {16, 14};
    case CandidateFontSize::medium:
      return {18, 16};
    case CandidateFontSize::large:
      return {24, 22};
    case CandidateFontSize::size14:
      return {14, 12};
    case CandidateFontSize::size16:
      return {20, 18};
  }
  // Reached when the value matches no enumerator; the sizes are those of size16.
  return {20, 18};
}

// The first candidate of a page is taken without a width check, so a text wider than the limit
// gets a page to itself. With limit 300 and widths {100, 100, 100}, the page holds 100, then 230
// with the gap, and 360 would be too wide: the starts are {0, 2}, if the count cap allows two on a
// page.
std::vector<std::int64_t> packCandidatePages(const std::vector<double>& widths, double limit) {
  std::vector<std::int64_t> starts{0};
  if (widths.empty()) return starts;
  double used = widths.front();
  std::int64_t onPage = 1;
  for (std::size_t i = 1; i < widths.size(); ++i) {
    if (onPage < kMaxCandidatesPerPage && used + kCandidateGap + widths[i] <= limit) {
      used += kCandidateGap + widths[i];
      ++onPage;
    } else {
      starts.push_back(static_cast<std::int64_t>(i));
      used = widths[i];
      onPage = 1;
    }
  }
  return starts;
}

// Like the width packer, but in whole columns and without gaps. If a row had 8 columns, counts {3,
// 4, 2} would give starts {0, 2}, because 3 + 4 fits and 9 does not.
std::vector<std::int64_t> packCandidateGridRows(const std::vector<std::int64_t>& cellCounts) {
  std::vector<std::int64_t> starts{0};
  if (cellCounts.empty()) return starts;
  std::int64_t cells = cellCounts.front();
  std::int64_t inRow = 1;
  for (std::size_t i = 1; i < cellCounts.size(); ++i) {
    if (inRow < kMaxCandidatesPerPage && cells + cellCounts[i] <= kGridColumns) {
      cells += cellCounts[i];
      ++inRow;
    } else {
      starts.push_back(static_cast<std::int64_t>(i));
      cells = cellCounts[i];
      inRow = 1;
    }
  }
  return starts;
}

namespace {

std::vector<std::int64_t> breakpoints(const Measure& measure, const std::vector<Candidate>& candidates,
                                      const std::optional<TranslationLists>& translations, CandidateFontSize fontSize,
                                      bool withTranslations, bool expanded) {
  if (candidates.empty()) return {0};
  const auto sizes = candidatePointSizes(fontSize);
  if (expanded) {
    std::vector<std::int64_t> cells;
    cells.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const double width =
          translatedWidth(measure, candidates[i].text, firstTranslation(translations, i, withTranslations), sizes);
      // A partly used column counts as a whole one. If a cell were 60 wide, a text of 100 would
      // need 142 with its padding, so 3 columns.
      const auto count = static_cast<std::int64_t>(std::ceil((width + kGridCellPadding) / kGridCellWidth));
      // A text wider than the grid is held to one full row, which keeps its count within what the
      // row packer can place.
      cells.push_back(std::clamp<std::int64_t>(count, 1, kGridColumns));
    }
    return packCandidateGridRows(cells);
  }
  std::vector<double> widths;
  widths.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    double width;
    if (withTranslations) {
      // With translations on, the wider padding and semibold weight apply to untranslated
      // candidates too, so cells in one bar are sized by one rule.
      width = translatedWidth(measure, candidates[i].text, firstTranslation(translations, i, true), sizes) +
              kTranslatedCellPadding;
    } else {
      width = measure(candidates[i].text, sizes.candidate, kCandidateFontWeightRegular) + kPlainCellPadding;
    }
    // The margin belongs to the cell and comes on top of the gap the packer adds between cells. A
    // plain text of 50 counts as 50 + 30 + 2 = 82.
    widths.push_back(width + kCellMargin);
  }
  return packCandidatePages(widths, withTranslations ? kTranslatedPageWidth : kPlainPageWidth);
}

}  // namespace

std::vector<std::int64_t> candidatePageBreakpoints(const std::vector<Candidate>& candidates,
                                                   const std::optional<TranslationLists>& translations,
                                                   CandidateFontSize fontSize, bool withTranslations, bool expanded) {
  // Widths come from the process-wide cache, so laying out the same texts again can skip the
  // measuring.
  return breakpoints(measureCandidateTextWidth, candidates, translations, fontSize, withTranslations, expanded);
}

std::vector<std::int64_t> candidatePageBreakpoints(const std::vector<Candidate>& candidates,
                                                   const std::optional<TranslationLists>& translations,
                                                   CandidateFontSize fontSize, bool withTranslations, bool expanded,
                                                   const TextMeasurer& measurer) {
  // Goes straight to the given measurer and leaves the shared cache untouched. Rounding up matches
  // the cached path, so the same measurer gives the same pages on both. The reference capture is
  // enough because the lambda is used up within this call.
  const Measure measure = [&measurer](std::string_view text, double pointSize, double weight) {
    return std::ceil(measurer.measure(text, pointSize, weight));
  };
  return breakpoints(measure, candidates, translations, fontSize, withTranslations, expanded);
}

}  // namespace mivela
