#include "CompositionText.h"

#include <array>

#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

bool isCJKIdeographCharacter(std::string_view character) {
  const std::int32_t scalar = unicode_text::singleScalar(character);
  return scalar >= 0x4E00 && scalar <= 0x9FFF;
}

}  // namespace

std::string trailingIdeographs(std::string_view text) {
  const auto characters = unicode_text::characters(text);
  std::size_t start = characters.size();
  while (start > 0 && characters.size() - start < 3 && isCJKIdeographCharacter(characters[start - 1])) --start;
  std::string result;
  for (std::size_t i = start; i < characters.size(); ++i) result += characters[i];
  return result;
}

bool isSentenceTerminator(std::string_view character) {
  static constexpr std::array<std::string_view, 7> kTerminators = {".", "!", "?", "\u3002", "\uFF01", "\uFF1F", "\n"};
  for (const auto terminator : kTerminators) {
    if (character == terminator) return true;
  }
  return false;
}

}  // namespace mivela
