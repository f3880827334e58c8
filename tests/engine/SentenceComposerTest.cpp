// Whole-sentence composition: units from readings, separator groups, the
// number of sentences asked for, the two mixed reading types and the cache
// of reading scores.

#include "SentenceComposer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CompositionTestSupport.h"
#include "support/CandidateTexts.h"

namespace mivela {
namespace {

using test::textsOf;

using composition_test::FakeLexicon;
using composition_test::FakeScorer;
using composition_test::word;

// Leaves pinyinPrefix, pinyinSuffix and rawLength at their defaults. Tests of the two mixed types
// set the prefix or suffix themselves, and the matched lengths expected below come from the
// syllable lengths or the segments, not from rawLength.
PinyinPath reading(PinyinPathType type, std::string display, std::optional<std::vector<std::int64_t>> lengths = {}) {
  PinyinPath path;
  path.pathType = type;
  path.displayText = std::move(display);
  path.syllableLengths = std::move(lengths);
  path.isValid = true;
  return path;
}

class SentenceComposerTest : public ::testing::Test {
 protected:
  // The tail is held as a view, so its text must outlive the composer call; the string literals
  // used here do.
  CompositionContext context(std::string_view tail = "") {
    return CompositionContext{.contextTail = tail, .contextScore = scorer.scorer()};
  }
  CandidateList compose(const PinyinPath& path, std::string_view raw, int maxResults,
                        const std::vector<PinyinSegment>& segments = {}, std::string_view tail = "") {
    return composer.composeSentence(path, raw, segments, maxResults, average, context(tail));
  }
  void addMany(const std::string& pinyin, const std::string& stem, int count) {
    for (int i = 0; i < count; ++i) {
      // Frequencies fall by one from 100, so stem0 is the best word and the expected order is the
      // order of adding.
      lexicon.byPinyin[pinyin].push_back(word(stem + std::to_string(i), pinyin, 100 - i));
    }
  }

  // Declared in order of dependence: the lattice takes its source from lexicon and works with
  // cache, and the composer works on the lattice. Moving a member up or down would have one built
  // on another that does not exist yet.
  FakeLexicon lexicon;
  FakeScorer scorer;
  SpanWordCache cache;
  CompositionLattice lattice{lexicon.source(), cache};
  SentenceComposer composer{lattice};
  // Output argument of each compose call. The start value lets a test see whether the composer
  // wrote an average at all.
  double average = -std::numeric_limits<double>::infinity();
};

TEST_F(SentenceComposerTest, MakesUnitsFromTextsAndLengths) {
  using Units = std::vector<ComposeUnit>;
  // The last argument says that the texts are abbreviations; the flag in each unit is its
  // opposite, true for full pinyin.
  EXPECT_EQ(SentenceComposer::makeComposeUnits({"ni", "hao"}, {2, 4}, false),
            (Units{{"ni", true, 2}, {"hao", true, 4}}));
  EXPECT_EQ(SentenceComposer::makeComposeUnits({}, {2}, false), Units{});
  // A single abbreviation takes the sum of all lengths, 2 + 1 + 3 = 6, and so 0 when there are
  // none.
  EXPECT_EQ(SentenceComposer::makeComposeUnits({"wxh"}, {2, 1, 3}, true), (Units{{"wxh", false, 6}}));
  EXPECT_EQ(SentenceComposer::makeComposeUnits({"wxh"}, {}, true), (Units{{"wxh", false, 0}}));
  // Two texts but one length cannot be matched up, so each unit falls back to the number of its
  // own letters.
  EXPECT_EQ(SentenceComposer::makeComposeUnits({"zh", "g"}, {5}, true), (Units{{"zh", false, 2}, {"g", false, 1}}));
}

TEST_F(SentenceComposerTest, FindsTheUnitsTheUserSeparated) {
  // A boundary is the index of the unit that follows a separator, so "wo'men|hao" gives 1 and 2.
  // Letter case and a space before the separator are ignored, a separator after the last unit is
  // no boundary, and a raw text that does not spell the units, such as "xi1'an", gives none.
  const struct {
    std::vector<std::string> texts;
    std::string raw;
    std::vector<std::size_t> boundaries;
  } cases[] = {
      {{"xi", "an"}, "xi|an", {1}},
      {{"xi", "an"}, "xi'an", {1}},
      {{"xi", "an"}, "XI'AN", {1}},
      {{"xi", "an"}, "xian'", {}},
      {{"xi", "an"}, "xi |an", {1}},
      {{"xi", "an"}, "xi1'an", {}},
      {{"xi", "an"}, "", {}},
      {{"wo", "men", "hao"}, "wo'menhao", {1}},
      {{"wo", "men", "hao"}, "wo'men|hao", {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(SentenceComposer::separatorBoundaries(c.texts, c.raw), c.boundaries);
  }
}

TEST_F(SentenceComposerTest, ShortInputsAskForFiveSentencesAndSetTheAverage) {
  addMany("ni hao", "N", 8);
  // Eight words fit and two are asked for, yet five come back: for a reading this short the
  // request is raised to five.
  const auto list =
      compose(reading(PinyinPathType::exactPinyin, "ni hao", std::vector<std::int64_t>{2, 3}), "nihao", 2);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].text, "N0");
  EXPECT_EQ(list[0].matchedLength, 5);
  EXPECT_TRUE(list.translationsAt(0).empty());
  // One word covers both syllables, so its score is divided by two units, not by one word.
  EXPECT_DOUBLE_EQ(average, CompositionLattice::wordScore(100) / 2);
}

TEST_F(SentenceComposerTest, SixSyllablesKeepTheAskedCount) {
  // One word for each of the first five syllables and four for the last make four possible
  // sentences. Only the two asked for are returned, as six units no longer raise the count.
  for (const char* s : {"a", "b", "c", "d", "e"}) lexicon.byPinyin[s] = {word(s, s, 10)};
  addMany("f", "F", 4);
  const auto list = compose(reading(PinyinPathType::exactPinyin, "a b c d e f"), "abcdef", 2);
  EXPECT_EQ(textsOf(list), (std::vector<std::string>{"abcdeF0", "abcdeF1"}));
}

TEST_F(SentenceComposerTest, SeparatedGroupsAreSearchedApartAndJoined) {
  // The word across the separator is far more frequent than the two single ones, so it would win
  // if the groups were not searched apart. The missing id in the result shows that the text was
  // joined from two words.
  lexicon.byPinyin["xi an"] = {word("西安", "xi an", 5000)};
  lexicon.byPinyin["xi"] = {word("西", "xi", 100)};
  lexicon.byPinyin["an"] = {word("安", "an", 300)};
  const auto list = compose(reading(PinyinPathType::exactPinyin, "xi an", std::vector<std::int64_t>{2, 2}), "xi|an",
                            2, {}, "去");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (Candidate{.id = std::nullopt,
                                .text = "西安",
                                .pinyin = "xi an",
                                .frequency = 173,  // sqrt(100 x 300), integer part
                                .matchedLength = 4}));
  // Both groups count towards one average: the sum of the two word scores over two units.
  EXPECT_DOUBLE_EQ(average, (CompositionLattice::wordScore(100) + CompositionLattice::wordScore(300)) / 2);
  // The first group follows the committed text, the second starts afresh.
  EXPECT_EQ(scorer.asked, (std::vector<std::string>{"去>西"}));
}

TEST_F(SentenceComposerTest, AGroupWithoutSentenceRemovesTheJoinedOne) {
  lexicon.byPinyin["xi"] = {word("西", "xi", 100)};
  // A value no search would leave by chance: "an" has no word, so the whole sentence fails, and
  // the average must stay as the caller had it.
  average = -3;
  EXPECT_TRUE(compose(reading(PinyinPathType::exactPinyin, "xi an"), "xi'an", 2).empty());
  EXPECT_EQ(average, -3);
}

TEST_F(SentenceComposerTest, ASeparatorAfterTheLastUnitAsksForOneSentence) {
  addMany("ni hao", "N", 3);
  // Three sentences are available and a short input would normally get up to five, but the closing
  // separator cuts the request to one.
  EXPECT_EQ(compose(reading(PinyinPathType::exactPinyin, "ni hao"), "nihao'", 2).size(), 1u);
}

TEST_F(SentenceComposerTest, AWholeAbbreviationIsOneUnit) {
  // Seven words match, two are asked for and five are returned, as for short pinyin: the
  // abbreviation counts as one unit however many letters it has.
  for (int i = 0; i < 7; ++i) lexicon.byAbbr["wxh"].push_back(word("W" + std::to_string(i), "wo xi huan", 50 - i));
  const auto list = compose(reading(PinyinPathType::pureAbbr, "wxh", std::vector<std::int64_t>{2, 1, 3}), "wxh", 2);
  ASSERT_EQ(list.size(), 5u);
  // The sum of the syllable lengths 2 + 1 + 3, not the three letters of "wxh".
  EXPECT_EQ(list[0].matchedLength, 6);
  EXPECT_EQ(list[0].id, 1);  // the lexicon word itself
  // A single read for the whole abbreviation; the letters are not looked up one by one.
  EXPECT_EQ(lexicon.reads, (std::vector<std::string>{"abbr:wxh"}));
}

TEST_F(SentenceComposerTest, PrefixAndAbbreviationAreComposedApartAndPaired) {
  lexicon.byPinyin["wo"] = {word("我", "wo", 4), word("窝", "wo", 3)};
  lexicon.byAbbr["x"] = {word("想", "xiang", 9), word("笑", "xiao", 5)};
  auto path = reading(PinyinPathType::prefixPinyinWithAbbr, "wo x", std::vector<std::int64_t>{2, 1});
  // The prefix tells how many units of "wo x" are full pinyin: one here, which leaves "x" as the
  // abbreviation.
  path.pinyinPrefix = "wo";
  const auto list = compose(path, "wox", 2, {}, "说");
  // Pairs run through every abbreviation word for the first prefix word before going to the next
  // prefix word. All four come back although two were asked for.
  EXPECT_EQ(textsOf(list), (std::vector<std::string>{"我想", "我笑", "窝想", "窝笑"}));
  EXPECT_EQ(list[0].pinyin, "wo xiang");
  EXPECT_EQ(list[0].frequency, 6);  // sqrt(4 x 9)
  EXPECT_EQ(list[3].frequency, 3);  // sqrt(3 x 5) = 3.87
  EXPECT_EQ(list[0].matchedLength, 3);
  EXPECT_FALSE(list[0].id.has_value());
  // Pairing writes no average, so the fixture's infinite start value is still there.
  EXPECT_TRUE(std::isinf(average));
  // Only the prefix follows the committed text.
  for (const auto& asked : scorer.asked) EXPECT_EQ(asked.rfind("说>", 0), 0u) << asked;
}

TEST_F(SentenceComposerTest, SuffixReadingPairsAbbreviationThenPinyin) {
  lexicon.byAbbr["n"] = {word("你", "ni", 9)};
  lexicon.byPinyin["hao"] = {word("好", "hao", 4)};
  auto path = reading(PinyinPathType::abbrWithSuffixPinyin, "n hao", std::vector<std::int64_t>{1, 3});
  // One syllable in the suffix makes the last unit pinyin and leaves "n" in front as the
  // abbreviation. The matched length is 1 + 3 and the frequency sqrt(9 x 4) = 6.
  path.pinyinSuffix = "hao";
  const auto list = compose(path, "nhao", 2);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].text, "你好");
  EXPECT_EQ(list[0].matchedLength, 4);
  EXPECT_EQ(list[0].frequency, 6);

  path.pinyinSuffix = "n hao xx";  // longer than the reading: nothing to pair
  EXPECT_TRUE(compose(path, "nhao", 2).empty());
}

TEST_F(SentenceComposerTest, ReadingsWithUnmatchedLettersUseTheSegments) {
  // The key joins the initials of both segments with a pattern in which the invalid segment "n" is
  // left open as "n*" and the valid "hao" is spelled out.
  lexicon.byAbbrAndGlob["nh|n* hao"] = {word("你好", "ni hao", 20)};
  auto path = reading(PinyinPathType::abbrWithSuffixPinyin, "n hao");
  path.pinyinSuffix = "hao";
  // With no syllable lengths in the path, the index ranges supply the matched length: 1 + 3 = 4.
  const std::vector<PinyinSegment> segments = {
      {.text = "n", .isValid = false, .startIndex = 0, .endIndex = 1},
      {.text = "hao", .isValid = true, .startIndex = 1, .endIndex = 4},
  };
  const auto list = compose(path, "nhao", 2, segments);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].text, "你好");
  EXPECT_EQ(list[0].matchedLength, 4);
  // Unlike the paired case, this route does set the average: one word score over two segments.
  EXPECT_DOUBLE_EQ(average, CompositionLattice::wordScore(20) / 2);
}

TEST_F(SentenceComposerTest, ReadingScoresAreCachedUntilTheContextChanges) {
  lexicon.byPinyin["ni hao"] = {word("你好", "ni hao", 20)};
  const auto first = composer.compositionScore({"ni", "hao"}, {2, 3}, context("说"));
  ASSERT_TRUE(first.has_value());
  // The full word score, not divided by the two syllables as the average of composeSentence is.
  EXPECT_DOUBLE_EQ(*first, CompositionLattice::wordScore(20));
  const auto asked = scorer.asked.size();
  // The same reading again gives the same value without a further question to the scorer.
  EXPECT_EQ(composer.compositionScore({"ni", "hao"}, {2, 3}, context("说")), first);
  EXPECT_EQ(scorer.asked.size(), asked);
  // A reading with no sentence is stored as well, which brings the cache to two entries; the empty
  // reading below is turned away without being stored.
  EXPECT_FALSE(composer.compositionScore({"xx"}, {2}, context("说")).has_value());
  EXPECT_EQ(composer.scoreCacheSize(), 2u);
  EXPECT_FALSE(composer.compositionScore({}, {}, context("说")).has_value());
  EXPECT_EQ(composer.scoreCacheSize(), 2u);

  composer.contextTailDidChange();
  // Same syllables and same tail as before, but the scorer is asked again, because the call above
  // dropped the stored scores.
  composer.compositionScore({"ni", "hao"}, {2, 3}, context("说"));
  EXPECT_GT(scorer.asked.size(), asked);
}

TEST_F(SentenceComposerTest, ScoreCacheIsEmptiedPastItsLimit) {
  // The loop includes the limit itself, so it stores one entry more than the limit. The lexicon is
  // empty, and readings without a score count as entries too.
  for (std::size_t i = 0; i <= SentenceComposer::kScoreCacheLimit; ++i) {
    composer.compositionScore({"k" + std::to_string(i)}, {}, context());
  }
  EXPECT_EQ(composer.scoreCacheSize(), 2001u);
  composer.compositionScore({"k0"}, {}, context());  // cached: no change
  EXPECT_EQ(composer.scoreCacheSize(), 2001u);
  // The cache is already past its limit when this new reading arrives, so it is emptied first and
  // then holds only the new entry.
  composer.compositionScore({"new"}, {}, context());
  EXPECT_EQ(composer.scoreCacheSize(), 1u);
}

}  // namespace
}  // namespace mivela
