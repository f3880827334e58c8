#pragma once
// The width of a candidate's text in the system font, as the candidate bar
// draws it, with one process-wide cache. The engine cannot reach a font
// itself: the program that shows the bar plugs its measurement in, and until
// then an estimate from character widths stands in. Main thread, like the
// paging and the panels that use it; the cache is locked all the same.

#include <cstddef>
#include <functional>
#include <string_view>

namespace mivela {

// Font weights in the platform's scale.
inline constexpr double kCandidateFontWeightRegular = 0.0;
inline constexpr double kCandidateFontWeightSemibold = 0.3;

// The unrounded width of `text` at `pointSize` and `weight`.
using CandidateTextMeasurer = std::function<double(std::string_view text, double pointSize, double weight)>;

// Replaces the measurement (null: the estimate) and empties the cache.
void setCandidateTextMeasurer(CandidateTextMeasurer measurer);

// The width rounded up to a whole number, cached under the point size, the
// weight and the text. The cache is emptied when a new entry would make it
// hold more than 4001 entries.
double measureCandidateTextWidth(std::string_view text, double pointSize, double weight);

// The estimate used without a measurer: a wide (East Asian) character is one
// em, any other character 0.6 em, semibold 5 % wider.
double estimateCandidateTextWidth(std::string_view text, double pointSize, double weight);

std::size_t candidateTextWidthCacheSize();

}  // namespace mivela
