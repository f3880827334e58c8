/*
 * Appends the pieces in order, with no separator; an empty list gives empty text.
 */
#include "UnicodeText.h"

namespace mivela::pinyin_text {

std::string joined(const std::vector<std::string>& characters) {
  std::string result;
  for (const auto& c : characters) result += c;
  return result;
}

}  // namespace mivela::pinyin_text
