#pragma once
// Text rules of the composition shared by the query context, learning and
// predictions. Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/pinyin/PinyinPath.h"

namespace mivela {

// The last at most three characters of the run of CJK ideographs (U+4E00 to
// U+9FFF) that ends the text; empty when it does not end in one.
std::string trailingIdeographs(std::string_view text);

// True for ".", "!", "?", "。", "！", "？" and the line feed.
bool isSentenceTerminator(std::string_view character);

// The separators a user types between syllables or words: "|", "'" and the
// curly quotes U+2018 and U+2019 that clients may send for "'".
const std::vector<std::string_view>& typedSeparators();
// The typed separators and the blank.
const std::vector<std::string_view>& inputSeparators();
bool isTypedSeparator(std::string_view character);
bool containsTypedSeparator(std::string_view text);

// How many typed characters each syllable of the path covers: the path's own
// lengths, or each syllable's character count when it has none.
std::vector<std::int64_t> syllableLengths(const PinyinPath& path, const std::vector<std::string>& syllables);

}  // namespace mivela
