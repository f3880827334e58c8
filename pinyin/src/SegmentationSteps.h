#pragma once
// The steps of the syllable segmentation that need no state: beam pruning,
// the doubled-letter filter, fuzzy expansion and ranking. Pure functions;
// any thread.

#include <string>
#include <vector>

#include "mivela/pinyin/PinyinSegmentValidator.h"

namespace mivela::segmentation {

// No segment is a correction of what was typed (fuzzy alternatives are no
// corrections).
bool hasNoCorrection(const std::vector<PinyinSegment>& segments);

// Keeps, per distinct reading key, its best-scored candidate (the earlier on
// equal score), best first, at most kBeamWidth; the best candidate made only
// of valid syllables without corrections (`isTyped`) always stays (last, in
// place of the weakest kept). `keys`, `scores` and `isTyped` are parallel;
// returns the indices of the kept candidates in their kept order.
std::vector<std::size_t> pruneBeam(const std::vector<std::string>& keys, const std::vector<double>& scores,
                                   const std::vector<bool>& isTyped);

// The paths that remain when those in which a correction removed a doubled
// final letter that actually begins the next syllable ("xianna" read as a
// corrected "xian" and "a", while its second "n" begins "na") are dropped;
// all of them remain when every path would be dropped. Points into `paths`.
std::vector<const PinyinSegmentValidator::Path*> dropDoubledLetterCorrections(
    const std::vector<PinyinSegmentValidator::Path>& paths, const std::vector<std::string>& chars,
    const PinyinValidator& validator);

// The segment followed, when it is valid, by one fuzzy segment per
// alternative of the correction engine.
std::vector<PinyinSegment> fuzzyVariants(const PinyinSegment& segment, const PinyinCorrectionEngine& engine);

// The path with every combination of fuzzy variants of its segments, the
// path itself first; enumeration stops starting new branches once
// kMaxFuzzyVariantPaths are recorded.
std::vector<PinyinSegmentValidator::Path> expandFuzzyPaths(const PinyinSegmentValidator::Path& path,
                                                           const PinyinCorrectionEngine& engine);

// The order of the readings to return, as indices into `readings`: fully
// segmented readings first, those without corrections before those with;
// order kept within each group; at most kMaxResults.
std::vector<std::size_t> rankResults(const std::vector<const PinyinSegmentValidator::Path*>& readings);

}  // namespace mivela::segmentation
