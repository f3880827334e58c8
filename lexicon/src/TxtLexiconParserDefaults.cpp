// The word-list reader over the process's syllable set. Kept apart from the
// reader itself so that the fuzz target builds the reader without the pinyin
// library.

#include "mivela/lexicon/TxtLexiconParser.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {

std::optional<ScelDict> TxtLexiconParser::parse(std::span<const std::uint8_t> data, std::string_view fileName) {
  return parse(data, fileName, PinyinValidator::shared()->validSyllables());
}

}  // namespace mivela
