#pragma once
// How far a typed word is from a dictionary word, for spelling corrections.
// A pure function; any thread.

#include <string_view>

namespace mivela {

// The optimal-string-alignment distance (insert, delete, substitute, swap of
// two adjacent characters) between the lower-cased UTF-8 texts, counted in
// user-perceived characters (grapheme clusters) that compare equal when
// canonically equivalent. When the distance is at most `maxDistance` the
// result is exact; otherwise it is greater than `maxDistance` (often
// `maxDistance` + 1, from an early exit). A negative bound counts as 0.
int boundedEditDistance(std::string_view first, int maxDistance, std::string_view second);

}  // namespace mivela
