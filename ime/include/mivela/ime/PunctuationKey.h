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

  friend bool operator==(const PunctuationKey&, const PunctuationKey&) = default;
};

}  // namespace mivela

template <>
struct std::hash<mivela::PunctuationKey> {
  std::size_t operator()(const mivela::PunctuationKey& key) const noexcept;
};
