#pragma once
// The width of a candidate's text in the system font, as the candidate bar
// draws it, with one process-wide cache. The engine cannot reach a font
// itself: the program that shows the bar installs its TextMeasurer (the Qt
// one of mivela_engine_views), and until then the fixed-width estimate
// stands in. Main thread, like the paging and the panels that use it; the
// cache is locked all the same.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "mivela/engine/TextMeasurer.h"

namespace mivela {

// The unrounded width of `text` at `pointSize` and `weight`.
using CandidateTextMeasurer = std::function<double(std::string_view text, double pointSize, double weight)>;

// Replaces the measurement (null: the estimate) and empties the cache.
void installCandidateTextMeasurer(std::shared_ptr<const TextMeasurer> measurer);
// The same for a plain function.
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
