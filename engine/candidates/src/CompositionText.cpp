/*
 * Classifies the characters at the edges of composition text and measures syllables in typed
 * characters. Each test compares whole characters as strings, so multi-byte marks work like ASCII
 * ones. Nothing is kept between calls except two constant separator lists, which the separator
 * tests read.
 */
#include "CompositionText.h"

#include <algorithm>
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
  // Walks back from the end and stops at the first other character or after three: "我a你好" gives
  // "你好", "去北京大学" gives "京大学".
  std::size_t start = characters.size();
  while (start > 0 && characters.size() - start < 3 && isCJKIdeographCharacter(characters[start - 1])) --start;
  std::string result;
  for (std::size_t i = start; i < characters.size(); ++i) result += characters[i];
  return result;
}

bool isSentenceTerminator(std::string_view character) {
  // The whole argument must equal one entry, so "?!" and empty text are no terminators.
  static constexpr std::array<std::string_view, 7> kTerminators = {".", "!", "?", "\u3002", "\uFF01", "\uFF1F", "\n"};
  for (const auto terminator : kTerminators) {
    if (character == terminator) return true;
  }
  return false;
}

const std::vector<std::string_view>& typedSeparators() {
  // Built on the first call and kept until the program ends, so callers may hold the reference;
  // the views point to literals.
  static const std::vector<std::string_view> separators{"|", "'", "\u2018", "\u2019"};
  return separators;
}

const std::vector<std::string_view>& inputSeparators() {
  static const std::vector<std::string_view> separators{"|", "'", "\u2018", "\u2019", " "};
  return separators;
}

bool isTypedSeparator(std::string_view character) {
  const auto& separators = typedSeparators();
  return std::find(separators.begin(), separators.end(), character) != separators.end();
}

bool containsTypedSeparator(std::string_view text) {
  return std::any_of(typedSeparators().begin(), typedSeparators().end(),
                     [text](std::string_view separator) { return text.find(separator) != std::string_view::npos; });
}

std::vector<std::int64_t> syllableLengths(const PinyinPath& path, const std::vector<std::string>& syllables) {
  // The path's own lengths take precedence, and `syllables` is then not read. Without them, "ni"
  // and "hao" give 2 and 3.
  if (path.syllableLengths) return *path.syllableLengths;
  std::vector<std::int64_t> lengths;
  lengths.reserve(syllables.size());
  for (const auto& syllable : syllables) {
    lengths.push_back(static_cast<std::int64_t>(unicode_text::characters(syllable).size()));
  }
  return lengths;
}

}  // namespace mivela
