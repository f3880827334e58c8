#pragma once
// Text rules of the composition shared by the query context, learning and
// predictions. Pure functions; any thread.

#include <string>
#include <string_view>

namespace mivela {

// The last at most three characters of the run of CJK ideographs (U+4E00 to
// U+9FFF) that ends the text; empty when it does not end in one.
std::string trailingIdeographs(std::string_view text);

// True for ".", "!", "?", "。", "！", "？" and the line feed.
bool isSentenceTerminator(std::string_view character);

}  // namespace mivela
