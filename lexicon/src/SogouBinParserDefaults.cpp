// The binary-dictionary reader over the process's syllable set. Kept apart
// from the reader itself so that the fuzz target builds the reader without
// the pinyin library.

#include "mivela/lexicon/SogouBinParser.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {

std::optional<ScelDict> SogouBinParser::parse(std::span<const std::uint8_t> data, std::string_view fileName) {
  return parse(data, fileName, PinyinValidator::shared()->validSyllables());
}

}  // namespace mivela
