#pragma once
// Reads the English glosses of CC-CEDICT entries ("gloss/gloss/..."): the
// single English words they name, and a short gloss for display. Pure; any
// thread.

#include <string>
#include <string_view>
#include <vector>

namespace mivela::data {

// The glosses cleaned for use, in order: parenthesised and bracketed notes
// removed, a leading "to ", "a ", "an " or "the " dropped, blanks trimmed;
// cross-references, classifiers, variants, surnames and abbreviations left
// out. Glosses are separated by "/" and, within one, by ";".
std::vector<std::string> cleanGlosses(std::string_view glosses);

// The cleaned glosses that are one English word (letters, with inner
// apostrophes or hyphens), in order, without repeats.
std::vector<std::string> singleWordGlosses(std::string_view glosses);

}  // namespace mivela::data
