#pragma once
// Rare characters of an exact pinyin reading, from the lexicon's table of
// characters outside the common word list. Any thread; the statement runs on
// the repository's database queue.

#include <string>
#include <vector>

#include "mivela/core/Candidate.h"

namespace mivela {

class PinyinRepository;

// Every rare character read exactly `pinyin`, most frequent first, as
// candidates (with the user's boost, no time of last use). The pinyin is a
// bound value, so quotes or wildcards in it match only themselves.
std::vector<Candidate> lookupRareCharacters(PinyinRepository& repository, const std::string& pinyin);

}  // namespace mivela
