/*
 * Fetches rare characters with one prepared query and lets the repository turn the rows into
 * candidates.
 */
#include "RareCharacterLookup.h"

#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {

namespace {

// The aliases supply text and updated_at, which the table's own word column does not name.
constexpr std::string_view kRareCharactersByPinyin =
    "SELECT id, word AS text, pinyin, frequency, 0 AS updated_at FROM rare_chinese_table "
    "WHERE pinyin = ? ORDER BY frequency DESC";

}  // namespace

std::vector<Candidate> lookupRareCharacters(PinyinRepository& repository, const std::string& pinyin) {
  return repository.candidates(repository.database()->query(kRareCharactersByPinyin, {pinyin}));
}

}  // namespace mivela
