#pragma once
// Tells Chinese text from other text. A pure function; any thread.

#include <string_view>

namespace mivela {

// True when the UTF-8 text holds a scalar of the CJK Unified Ideographs
// block, U+4E00 to U+9FFF inclusive. Extension blocks and compatibility
// ideographs do not count; malformed bytes are skipped.
bool containsCJKIdeograph(std::string_view text);

}  // namespace mivela
