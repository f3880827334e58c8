/*
 * Feeds dictionary words and corpus counts into a lexicon, builds its tables once and checks the
 * result: which words become main words, their scaled frequencies, ids and rank bands, and which
 * are left as secondary words. The prefix index is then derived from the built tables, so it
 * relies on the order and ids that the build gave. Normalization needs no lexicon and is checked
 * by itself.
 */
#include "EnglishLexicon.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mivela::data {
namespace {

// Matches the exact case, so "monday" and "Monday" are different words here. The pointer refers
// into the tables and is valid only while they live; nullptr means the word is no main word.
const EnglishWord* find(const EnglishTables& t, std::string_view word) {
  for (const EnglishWord& w : t.words) {
    if (w.word == word) return &w;
  }
  return nullptr;
}

// A key that depends on the length alone, so "hello" must get "K5": this shows that the build
// stores what the passed function returns.
std::string fakePhonex(std::string_view word) { return "K" + std::to_string(word.size()); }

TEST(EnglishLexiconTest, NormalizedFormIsLowerCaseWithoutApostrophesOrBlanks) {
  EXPECT_EQ(EnglishLexicon::normalize("Don't Stop"), "dontstop");
  EXPECT_EQ(EnglishLexicon::normalize("hello"), "hello");
}

TEST(EnglishLexiconTest, KeepsListedCountedWordsInTheirDictionaryCase) {
  EnglishLexicon lexicon(1e6);
  for (const char* w : {"hello", "English", "monday", "Monday", "zebra", "I", "s", "ab", "ok", "Aaron's"}) {
    lexicon.addDictionaryWord(w);
  }
  lexicon.addCountedWord("Hello", 300);
  lexicon.addCountedWord("hello", 200);  // case variants add up
  lexicon.addCountedWord("english", 100);
  lexicon.addCountedWord("Monday", 10);
  lexicon.addCountedWord("i", 1000);
  lexicon.addCountedWord("s", 900);       // a lone letter: debris
  lexicon.addCountedWord("gonna", 5000);  // unlisted but frequent
  lexicon.addCountedWord("zzz", 999);     // unlisted, too rare
  lexicon.addCountedWord("ab", 20);       // weak two-letter word
  lexicon.addCountedWord("ok", 2000);
  const EnglishTables t = lexicon.build(fakePhonex);

  const EnglishWord* hello = find(t, "hello");
  ASSERT_NE(hello, nullptr);
  // The constructor's argument is the size of the counted corpus: 300 + 200 counts in 1e6 words
  // scale to 880000 in 1.76e9.
  EXPECT_EQ(hello->frequency, std::llround(500 * EnglishLexicon::kCorpusSize / 1e6));
  EXPECT_EQ(hello->normalized, "hello");
  EXPECT_EQ(hello->phonex, "K5");
  EXPECT_NE(find(t, "English"), nullptr);
  EXPECT_NE(find(t, "monday"), nullptr);
  EXPECT_NE(find(t, "I"), nullptr);
  EXPECT_NE(find(t, "gonna"), nullptr);
  EXPECT_EQ(find(t, "s"), nullptr);
  EXPECT_EQ(find(t, "zzz"), nullptr);
  EXPECT_EQ(find(t, "zebra"), nullptr);  // listed but never counted
  EXPECT_EQ(find(t, "ab")->frequency, EnglishLexicon::kWeakTwoLetterFrequency);
  EXPECT_NE(find(t, "ok")->frequency, EnglishLexicon::kWeakTwoLetterFrequency);

  // Ids follow falling frequency.
  for (std::size_t i = 0; i < t.words.size(); ++i) {
    EXPECT_EQ(t.words[i].id, static_cast<std::int64_t>(i + 1));
    if (i > 0) {
      // Equal frequencies may stand side by side; only a rise is an error.
      EXPECT_GE(t.words[i - 1].frequency, t.words[i].frequency);
    }
  }
  // Secondary words: lower-case listed words that are not main words.
  std::vector<std::string> secondary;
  for (const auto& w : t.secondary) secondary.push_back(w.word);
  EXPECT_EQ(secondary, (std::vector<std::string>{"s", "zebra"}));
}

TEST(EnglishLexiconTest, StrongTwoLetterWordNeverCarriesTheWeakMarker) {
  // 150 counts of 1.76e9 / 8.8e7 make exactly 3000.
  EnglishLexicon lexicon(EnglishLexicon::kCorpusSize / 20);
  lexicon.addDictionaryWord("go");
  lexicon.addCountedWord("go", 150);
  const EnglishTables t = lexicon.build(fakePhonex);
  EXPECT_EQ(find(t, "go")->frequency, EnglishLexicon::kWeakTwoLetterFrequency + 1);
}

TEST(EnglishLexiconTest, WordListsFollowFrequencyRank) {
  EnglishLexicon lexicon(1e9);
  for (int i = 0; i < 31000; ++i) {
    std::string word;
    // Writes i in base 26, lowest digit first, padded with 'a' to four letters: 0 gives "aaaa", 27
    // gives "bbaa". 26^4 exceeds 31000, so no word repeats.
    for (int n = i; word.size() < 4 || n > 0; n /= 26) word.push_back(static_cast<char>('a' + n % 26));
    lexicon.addDictionaryWord(word);
    // Counts fall by one per word, so the word made from i must land at index i.
    lexicon.addCountedWord(word, 1000000 - i);
  }
  const EnglishTables t = lexicon.build(fakePhonex);
  ASSERT_EQ(t.words.size(), 31000u);
  const struct {
    std::size_t index;
    const char* type;
    // The number within a band restarts at 1: index 9999 is the 7000th word after the first 3000.
    std::int64_t typeNum;
  } cases[] = {{0, "top3000", 1},     {2999, "top3000", 3000},    {3000, "top10000", 1},
               {9999, "top10000", 7000}, {10000, "top30000", 1}, {30000, "extended", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(t.words[c.index].type, c.type);
    EXPECT_EQ(t.words[c.index].typeNum, c.typeNum);
  }
}

TEST(EnglishLexiconTest, PrefixIndexRanksMainWordsThenShortSecondaryWords) {
  EnglishLexicon lexicon(1e6);
  for (const char* w : {"help", "hello", "helm", "he", "hex", "helicopter", "helix"}) lexicon.addDictionaryWord(w);
  lexicon.addCountedWord("help", 900);
  lexicon.addCountedWord("hello", 500);
  lexicon.addCountedWord("helm", 100);
  lexicon.addCountedWord("he", 5000);
  lexicon.addSecondaryWord("helot");
  lexicon.addSecondaryWord("qat");  // no main word starts with q
  const EnglishTables t = lexicon.build(fakePhonex);
  // Prefixes of up to three letters, each with at most two main and two secondary words.
  const auto index = EnglishLexicon::prefixIndex(t, 3, 2, 2);
  const auto ids = [&](std::string_view prefix) -> std::string {
    for (const auto& p : index) {
      if (p.prefix == prefix) return p.topIds;
    }
    return "<none>";
  };
  // Looks ids up by word, so the expectations below don't depend on how the build numbers its
  // words.
  auto idOf = [&](std::string_view w) {
    for (const auto& e : t.words) {
      if (e.word == w) return std::to_string(e.id);
    }
    for (const auto& e : t.secondary) {
      if (e.word == w) return std::to_string(e.id);
    }
    return std::string("?");
  };
  // Main words come by frequency (5000, 900), secondary ones by length: "hex" before "helix",
  // which precedes the equally long "helot".
  EXPECT_EQ(ids("h"), "M:" + idOf("he") + ",M:" + idOf("help") + ",S:" + idOf("hex") + ",S:" + idOf("helix"));
  EXPECT_EQ(ids("hel"), "M:" + idOf("help") + ",M:" + idOf("hello") + ",S:" + idOf("helix") + ",S:" + idOf("helot"));
  EXPECT_EQ(ids("help"), "<none>");  // longer than the longest prefix
  EXPECT_EQ(ids("q"), "<none>");
}

}  // namespace
}  // namespace mivela::data
