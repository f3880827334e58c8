#pragma once
// Which words the emoji map may offer emoji for. The sources associate emoji
// with words by keyword, so a function word gets one of another sense (是 a
// salute, 这 a sad face) and a single character one of a sense it rarely has
// in text (日 the sun, 一 a keycap "1"). Those entries are left out; every
// other word keeps its emoji. Pure; any thread.

#include <string_view>

namespace mivela::data {

// False for function words (pronouns, numerals, particles, interjections,
// prepositions, conjunctions, adverbs, directions) and for single characters
// whose emoji stand for another sense than the character's usual one.
bool offersEmoji(std::string_view word);

// Whether the symbol map may offer `symbol` for `word`: symbols that are
// pictographs (emoji newer than the emoji list the sources know) follow
// offersEmoji; other symbols (&, ∵, ¥) are offered for every word.
bool offersSymbol(std::string_view word, std::string_view symbol);

}  // namespace mivela::data
