// Mixed Chinese and English composition over a run of letters: the input
// limits, English words that spell syllables, blanks between English words,
// context scores and the one-language readings that give nothing.

#include "MixedComposer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "CompositionTestSupport.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {
namespace {

using composition_test::FakeLexicon;
using composition_test::FakeScorer;
using composition_test::word;

class MixedComposerTest : public ::testing::Test {
 protected:
  MixedComposerTest() {
    lexicon.byPinyin["wo"] = {word("我", "wo", 5000)};
    lexicon.byPinyin["ni"] = {word("你", "ni", 4000)};
    lexicon.byPinyin["ai"] = {word("爱", "ai", 3000)};
    lexicon.byPinyin["an"] = {word("安", "an", 10)};
    lexicon.byPinyin["wo ai ni"] = {word("我爱你", "wo ai ni", 90000)};
    lexicon.english["love"] = {"love", 500000};
    lexicon.english["you"] = {"you", 900000};
    lexicon.english["an"] = {"an", 9000000};
    lexicon.english["aini"] = {"aini", 1};
  }

  std::optional<Candidate> compose(std::string_view input, std::string_view tail = "") {
    return composer.composeMixed(input, CompositionContext{.contextTail = tail, .contextScore = scorer.scorer()});
  }
  std::size_t readsStartingWith(std::string_view prefix) const {
    return static_cast<std::size_t>(std::count_if(lexicon.reads.begin(), lexicon.reads.end(),
                                                  [&](const std::string& r) { return r.starts_with(prefix); }));
  }

  FakeLexicon lexicon;
  FakeScorer scorer;
  SpanWordCache cache;
  PinyinValidator syllables = PinyinValidator::withSyllables({"wo", "ni", "ai", "an", "de", "a", "o", "e"});
  MixedComposer composer{lexicon.source(), cache, syllables};
};

TEST_F(MixedComposerTest, AcceptsFourToFortyLettersAToZOnly) {
  for (const std::string& input : {std::string("wol"), std::string(41, 'a'), std::string("wo1love"),
                                  std::string("wo'love"), std::string("wo love"), std::string("wolové")}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(compose(input).has_value());
  }
  EXPECT_TRUE(lexicon.reads.empty());
  EXPECT_TRUE(compose("WoLove").has_value());
}

TEST_F(MixedComposerTest, JoinsChineseAndEnglishWords) {
  const auto mixed = compose("woloveyou");
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(*mixed, (Candidate{.id = std::nullopt,
                               .text = "我love you",
                               .pinyin = "wo love you",
                               .frequency = static_cast<std::int64_t>(
                                   std::exp((std::log(5001.0) + std::log(500001.0) + std::log(900001.0)) / 3)),
                               .updatedAt = 0,
                               .matchedLength = 9,
                               .isEnglish = false}));
  EXPECT_EQ(compose("lovewo")->text, "love我");
  // One English query per call, the second only for substrings not seen yet.
  EXPECT_EQ(readsStartingWith("english:"), 2u);
}

TEST_F(MixedComposerTest, ChineseAndEnglishWordsScoreByOneRule) {
  // 我德安 against 我dean, as many words each: every word scores
  // ln(frequency + 1) - 23.5, an English one also +1.47 (its smaller
  // corpus) and -6, and no word has a bonus the other kind lacks. So the
  // English word wins from e^4.53 = 92.7 times the Chinese frequency on.
  lexicon.byPinyin["de an"] = {word("德安", "de an", 1000)};
  lexicon.english["dean"] = {"dean", 100000};
  const auto mixed = compose("wodean");
  ASSERT_TRUE(mixed.has_value()) << "100 times the frequency wins";
  EXPECT_EQ(mixed->text, "我dean");
  composer.resetSession();
  lexicon.english["dean"] = {"dean", 85000};
  EXPECT_FALSE(compose("wodean").has_value()) << "85 times the frequency loses";
}

TEST_F(MixedComposerTest, NeverReadsASyllableAsAnEnglishWord) {
  // "an" is a very common English word, but it spells a syllable.
  const auto mixed = compose("lovean");
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->text, "love安");
}

TEST_F(MixedComposerTest, ABestReadingInOneLanguageGivesNothing) {
  // "aini" is English here, but 我爱你 reads the letters better.
  EXPECT_FALSE(compose("woaini").has_value());
  EXPECT_FALSE(compose("loveyou").has_value());
}

TEST_F(MixedComposerTest, NoEnglishWordMeansNoChineseLookup) {
  lexicon.english.clear();
  EXPECT_FALSE(compose("woaini").has_value());
  EXPECT_EQ(readsStartingWith("pinyin:"), 0u);
}

TEST_F(MixedComposerTest, OnlyChineseWordsAfterChineseTextAreScoredByContext) {
  ASSERT_TRUE(compose("woloveni", "我说").has_value());
  EXPECT_NE(std::find(scorer.asked.begin(), scorer.asked.end(), "我说>我"), scorer.asked.end());
  for (const auto& asked : scorer.asked) {
    EXPECT_FALSE(asked.ends_with(">love")) << asked;
    EXPECT_FALSE(asked.ends_with(">你")) << asked;  // it follows an English word
  }
}

TEST_F(MixedComposerTest, SharesChineseLookupsWithTheSentenceSearch) {
  cache.words("wo", [] { return std::vector<Candidate>{word("喔", "wo", 1)}; });
  const auto mixed = compose("wolove");
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->text, "喔love");
  EXPECT_EQ(readsStartingWith("pinyin:wo"), 0u);
}

}  // namespace
}  // namespace mivela
