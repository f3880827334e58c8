#pragma once
// Divides a candidate list into pages of the candidate bar, or rows of the
// expanded grid, from the measured widths of the candidates. Pure apart from
// the text-width cache; main thread.
//
// Widths come from the process-wide cache of CandidateTextWidth (over the
// installed TextMeasurer), or from a measurer handed in directly, which
// bypasses the cache (rounded up the same way).

#include <cstdint>
#include <optional>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/CandidateFontSize.h"
#include "mivela/engine/TextMeasurer.h"
#include "mivela/engine/TranslationCache.h"

namespace mivela {

// Point sizes of the candidate text and of its translation.
struct CandidatePointSizes {
  double candidate = 0;
  double translation = 0;
};
CandidatePointSizes candidatePointSizes(CandidateFontSize size);

inline constexpr std::int64_t kMaxCandidatesPerPage = 9;
inline constexpr std::int64_t kGridColumns = 8;

// Start index of each page: a candidate joins the page while the page holds
// fewer than nine and the used width plus 30 plus its own width stays within
// `limit`. [0] for no widths.
std::vector<std::int64_t> packCandidatePages(const std::vector<double>& widths, double limit);
// Start index of each grid row: a candidate joins the row while the row holds
// fewer than nine and its cells still fit in eight. [0] for no cells.
std::vector<std::int64_t> packCandidateGridRows(const std::vector<std::int64_t>& cellCounts);

// The first index of each page (each grid row when `expanded`); never empty.
// `withTranslations` sizes each cell for the candidate and its first
// translation, as the bilingual preview draws them.
std::vector<std::int64_t> candidatePageBreakpoints(const std::vector<Candidate>& candidates,
                                                   const std::optional<TranslationLists>& translations,
                                                   CandidateFontSize fontSize, bool withTranslations, bool expanded);
// The same, measured by `measurer` without the cache.
std::vector<std::int64_t> candidatePageBreakpoints(const std::vector<Candidate>& candidates,
                                                   const std::optional<TranslationLists>& translations,
                                                   CandidateFontSize fontSize, bool withTranslations, bool expanded,
                                                   const TextMeasurer& measurer);

// Page-packing constants of the candidate bar, for the panels that draw it.
inline constexpr double kCandidatePageWidth = 648;
inline constexpr double kCandidatePageWidthWithTranslations = 652;
inline constexpr double kCandidateGridCellWidth = 83.5;

}  // namespace mivela
