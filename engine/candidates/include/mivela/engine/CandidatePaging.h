#pragma once
// Divides a candidate list into pages of the candidate bar, or rows of the
// expanded grid, from the measured widths of the candidates. Pure apart from
// the text-width cache; main thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/CandidateFontSize.h"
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

}  // namespace mivela
