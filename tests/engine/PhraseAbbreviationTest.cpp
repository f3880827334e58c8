/*
 * Checks that phraseAbbreviation gives lowercase initials, one per English word or per Chinese
 * character's pinyin syllable and ten at most, and that threads calling it at the same time get
 * the same answer.
 */
#include "mivela/engine/PhraseAbbreviation.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace mivela {
namespace {

TEST(PhraseAbbreviationTest, InitialsOfWordsOrOfPinyinSyllables) {
  // Pieces that start with a digit or a bracket give no letter and use up none of the ten places:
  // "1 2 3 a b c ..." still reaches j.
  const struct {
    const char* text;
    const char* abbreviation;
  } cases[] = {
      {"Good morning", "gm"},
      {"see you (later)", "sy"},
      {"2 good", "g"},
      {"你好世界", "nhsj"},
      {"你好 hello", "nhh"},
      {"一二三四五六七八九十百千", "yesswlqbjs"},
      {"a b c d e f g h i j k l", "abcdefghij"},
      {"1 2 3 a b c d e f g h i j k", "abcdefghij"},
      {"Don't stop", "ds"},
      {"  spaced\tout\nwords  ", "sow"},
      {"", ""},
      {"   ", ""},
      {"!?", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(phraseAbbreviation(c.text), c.abbreviation);
  }
}

TEST(PhraseAbbreviationTest, SafeFromSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (std::size_t i = 0; i < results.size(); ++i) {
    // A thread writes only its own element, and results keeps its size, so no lock is needed; the
    // reads wait for join.
    threads.emplace_back([&results, i] {
      for (int n = 0; n < 20; ++n) results[i] = phraseAbbreviation("你好世界");
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, "nhsj");
}

}  // namespace
}  // namespace mivela
