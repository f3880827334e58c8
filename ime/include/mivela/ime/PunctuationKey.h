#pragma once
// A punctuation key of the ANSI keyboard with what it types: its ASCII
// character without and with Shift, and the full-width Chinese symbols the
// input method commits for it in Chinese context. A plain value; any thread.

#include <cstddef>
#include <functional>
#include <string>

namespace mivela {

struct PunctuationKey {
  std::string keyText;
  std::string shiftingKeyText;
  std::string chineseSymbol;
  std::string chineseShiftingSymbol;

  // The keys that the key handling treats specially, recognised by all
  // four texts: ";" (a final in some double-pinyin schemes), "-" and "="
  // (paging), "[" and "]" (paging and the grid), "'" (syllable separator).
  static const PunctuationKey& semicolon();
  static const PunctuationKey& minus();
  static const PunctuationKey& equals();
  static const PunctuationKey& leftBracket();
  static const PunctuationKey& rightBracket();
  static const PunctuationKey& quote();

  friend bool operator==(const PunctuationKey&, const PunctuationKey&) = default;
};

}  // namespace mivela

template <>
struct std::hash<mivela::PunctuationKey> {
  std::size_t operator()(const mivela::PunctuationKey& key) const noexcept;
};
