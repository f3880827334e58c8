/*
 * Runs a table of short texts through LanguageRecognizer::dominantLanguage and compares each
 * answer with the expected tag. A nullopt expectation covers input without letters, so a caller
 * must be ready for no answer at all.
 */
#include "mivela/speech/LanguageRecognizer.h"

#include <gtest/gtest.h>

namespace mivela {
namespace {

TEST(LanguageRecognizer, ScriptsDecideWhereTheyCanAndCLD2ReadsLatinText) {
  const struct {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {"你好，今天天气很好", "zh-Hans"},
      {"我們今天去圖書館讀書，這個地方很安靜", "zh-Hant"},
      {"今日はいい天気ですね", "ja"},
      {"東京へ行きます", "ja"},  // kanji among kana
      {"안녕하세요, 반갑습니다", "ko"},
      {"Καλημέρα σας", "el"},
      {"The weather is lovely today, let us go for a walk", "en"},
      {"Bonjour tout le monde, comment allez-vous aujourd'hui ?", "fr"},
      {"Guten Morgen, wie geht es Ihnen heute?", "de"},
      {"Привет, как у тебя сегодня дела?", "ru"},
      {"12345 !!! ...", std::nullopt},
      {"", std::nullopt},
      {"\xff\xfe broken", "en"},  // broken bytes are skipped, not fatal
  };
  // The text is printed on a mismatch, since a bare pair of tags would not show which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageRecognizer::dominantLanguage(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace mivela
