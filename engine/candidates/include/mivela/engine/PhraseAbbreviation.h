#pragma once
// The short code of a user phrase: the initial letters of its words, or of
// the pinyin syllables of its Chinese characters ("Good morning" -> "gm",
// 你好世界 -> "nhsj"). The phrase editor fills an empty abbreviation with it.
// A pure function; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace mivela {

inline constexpr std::size_t kPhraseAbbreviationMaxLength = 10;

// At most kPhraseAbbreviationMaxLength lower-case letters, possibly none. A
// text of ASCII letters, digits, white space and - . ' , ! ? ( ) is taken as
// English words; any other text is first spelt in toneless pinyin, one
// syllable per word. Words that do not begin with a letter add nothing.
std::string phraseAbbreviation(std::string_view text);

}  // namespace mivela
