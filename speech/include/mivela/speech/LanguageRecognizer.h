#pragma once
// The dominant language of a text, for speaking it when no language is
// given. Letters are counted by script: kana make Japanese, Hangul Korean,
// Han Chinese (simplified or traditional, told apart by CLD2), and a few
// scripts belong to one language each; Latin and other texts are left to
// CLD2. Digits, punctuation and blanks count for nothing. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace mivela {

class LanguageRecognizer {
 public:
  // A language tag as "zh-Hans", "zh-Hant", "en", "ja", "fr"; nothing when
  // the text holds no letters or no language stands out.
  static std::optional<std::string> dominantLanguage(std::string_view text);
};

}  // namespace mivela
