/*
 * Filters ratios in one pass, so order and duplicates survive.
 */
#include "SentenceStarts.h"

#include <cmath>

namespace mivela::data {

std::vector<ClauseEnds::Association> SentenceStarts::kept(const std::vector<ClauseEnds::Association>& ratios) {
  std::vector<ClauseEnds::Association> kept;
  for (const auto& ratio : ratios) {
    if (!(ratio.association > 0)) continue;
    // 0.9 (log10 -0.046) is dropped, 0.8 (-0.097) and 1.5 are kept.
    if (ratio.association < kLowestRaise && std::log10(ratio.association) > -kMinLog10Change) continue;
    kept.push_back(ratio);
  }
  return kept;
}

}  // namespace mivela::data
