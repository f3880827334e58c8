#pragma once
// Unicode helpers of the pinyin library: the program's own (full case
// mapping, user-perceived characters, ASCII fast paths) plus joining
// characters back into a text. Pure functions, safe from any thread.

#include <string>
#include <vector>

#include "mivela/platform/UnicodeText.h"

namespace mivela::pinyin_text {

using unicode_text::characters;
using unicode_text::isAscii;
using unicode_text::lowercased;
using unicode_text::uppercased;

// Joins characters back into one text.
std::string joined(const std::vector<std::string>& characters);

}  // namespace mivela::pinyin_text
