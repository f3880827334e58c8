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

// Keeps, per distinct reading (segment texts), its best-scored path (the
// earlier on equal score), best first, at most kBeamWidth; the best path of
// valid syllables without corrections always stays (last, in place of the
// weakest kept).
// `paths` and `scores` are parallel and are replaced by the kept ones.
void pruneBeam(std::vector<PinyinSegmentValidator::Path>& paths, std::vector<double>& scores);

// Drops the paths in which a correction removed a doubled final letter that
// actually begins the next syllable ("xianna" read as a corrected "xian" and
// "a", while its second "n" begins "na"); all of them are kept when every
// path would be dropped.
std::vector<PinyinSegmentValidator::Path> dropDoubledLetterCorrections(
    std::vector<PinyinSegmentValidator::Path> paths, const std::vector<std::string>& chars,
    const PinyinValidator& validator);

// The segment followed, when it is valid, by one fuzzy segment per
// alternative of the correction engine.
std::vector<PinyinSegment> fuzzyVariants(const PinyinSegment& segment, const PinyinCorrectionEngine& engine);

// The path with every combination of fuzzy variants of its segments, the
// path itself first; enumeration stops starting new branches once
// kMaxFuzzyVariantPaths are recorded.
std::vector<PinyinSegmentValidator::Path> expandFuzzyPaths(const PinyinSegmentValidator::Path& path,
                                                           const PinyinCorrectionEngine& engine);

// Fully segmented readings first, those without corrections before those
// with; order kept within each group; at most kMaxResults.
std::vector<PinyinSegmentationResult> rankResults(std::vector<PinyinSegmentationResult> results);

}  // namespace mivela::segmentation
