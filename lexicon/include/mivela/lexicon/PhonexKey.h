#pragma once
// The Phonex-style phonetic key of an English word, stored with every English
// word of the lexicon and compared for the fuzzy English lookup. Stored and
// freshly computed keys must agree, so the rules are a data format. A pure
// function; any thread.

#include <string>
#include <string_view>

namespace mivela {

// Upper-case letters and digits of no fixed length; the empty text when the
// word yields no usable key (no letter A to Z, or too little of one).
std::string phonexKey(std::string_view word);

}  // namespace mivela
