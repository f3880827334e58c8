/*
 * Feeds segment lists to makeSegmentationResult and checks the four paths in the result: the exact
 * path, two mixed paths and the pure abbreviation. The lists come from reading(), which works out
 * positions and numbers so that a test states just text, validity and source. When all segments
 * are valid, the exact path alone is filled; one unmatched segment empties it and the abbreviated
 * paths take over. The closing tests cover syllableInitial and the raw values and order of
 * PinyinSegmentSource.
 */
#include "mivela/pinyin/PinyinSegmentationResult.h"

#include <gtest/gtest.h>

namespace mivela {
namespace {

// Segments laid end to end from position 0, numbered from 1.
std::vector<PinyinSegment> reading(
    std::initializer_list<std::tuple<std::string, bool, PinyinSegmentSource>> parts) {
  std::vector<PinyinSegment> segments;
  std::int64_t position = 0;
  for (const auto& [text, valid, source] : parts) {
    // size() counts bytes, which equals the number of letters for the ASCII texts used in these
    // tests.
    const auto length = static_cast<std::int64_t>(text.size());
    // The number is taken before the push, hence the + 1. For "wo", "x", "hao" the segments become
    // 0 to 2, 2 to 3 and 3 to 6, numbered 1, 2 and 3.
    segments.push_back({text, valid, position, position + length, static_cast<std::int64_t>(segments.size()) + 1,
                        source});
    position += length;
  }
  return segments;
}

constexpr auto kStandard = PinyinSegmentSource::standard;

TEST(PinyinSegmentationResult, UnmatchedLetterBetweenSyllablesGivesThreeAbbreviatedPaths) {
  const auto result = makeSegmentationResult(reading({{"wo", true, kStandard}, {"x", false, kStandard},
                                                      {"hao", true, kStandard}}));
  EXPECT_EQ(result.exactPinyin, PinyinPath::empty());
  EXPECT_FALSE(result.isFullySegmented);

  const auto& prefix = result.prefixPinyinWithAbbr;
  EXPECT_EQ(prefix.pathType, PinyinPathType::prefixPinyinWithAbbr);
  EXPECT_EQ(prefix.pinyinPrefix, "wo");
  // Every segment gives its initial, the spelled-out one included: w from "wo", x as typed, h from
  // "hao".
  EXPECT_EQ(prefix.abbr, "wxh");
  // The display spells the leading syllable and then adds the unmatched letter. The trailing "hao"
  // is not shown, though its h is in the abbreviation.
  EXPECT_EQ(prefix.displayText, "wo x");
  EXPECT_EQ(prefix.rawLength, 6);
  // Lengths are those of the typed segments, not of the abbreviation letters, so 2 + 1 + 3 adds up
  // to the raw length of 6.
  EXPECT_EQ(prefix.syllableLengths, (std::vector<std::int64_t>{2, 1, 3}));
  EXPECT_TRUE(prefix.isValid);
  EXPECT_TRUE(prefix.pinyin.empty() && prefix.pinyinSuffix.empty());

  const auto& suffix = result.abbrWithSuffixPinyin;
  EXPECT_EQ(suffix.pathType, PinyinPathType::abbrWithSuffixPinyin);
  EXPECT_EQ(suffix.pinyinSuffix, "hao");
  EXPECT_EQ(suffix.abbr, "wxh");
  // Mirror image of the prefix path: the unmatched letter comes first, "hao" is spelled out and
  // the leading "wo" is not shown.
  EXPECT_EQ(suffix.displayText, "x hao");
  EXPECT_EQ(suffix.rawLength, 6);
  EXPECT_TRUE(suffix.isValid);

  const auto& pure = result.pureAbbr;
  EXPECT_EQ(pure.pathType, PinyinPathType::pureAbbr);
  EXPECT_EQ(pure.abbr, "wxh");
  EXPECT_EQ(pure.displayText, "wxh");
  EXPECT_EQ(pure.syllableLengths, (std::vector<std::int64_t>{2, 1, 3}));
  EXPECT_TRUE(pure.isValid);
  EXPECT_FALSE(pure.isCorrected);
}

TEST(PinyinSegmentationResult, AllSyllablesGiveOnlyTheExactPath) {
  const auto result = makeSegmentationResult(reading({{"zhong", true, kStandard}, {"guo", true, kStandard}}));
  EXPECT_EQ(result.exactPinyin.pathType, PinyinPathType::exactPinyin);
  EXPECT_EQ(result.exactPinyin.pinyin, "zhong guo");
  EXPECT_EQ(result.exactPinyin.displayText, "zhong guo");
  EXPECT_TRUE(result.exactPinyin.abbr.empty());
  // 5 + 3 typed letters; the space that joins the syllables in the text is not counted.
  EXPECT_EQ(result.exactPinyin.rawLength, 8);
  EXPECT_EQ(result.exactPinyin.syllableLengths, (std::vector<std::int64_t>{5, 3}));
  EXPECT_TRUE(result.exactPinyin.isValid);
  EXPECT_TRUE(result.isFullySegmented);
  EXPECT_EQ(result.prefixPinyinWithAbbr, PinyinPath::empty());
  EXPECT_EQ(result.abbrWithSuffixPinyin, PinyinPath::empty());
  EXPECT_EQ(result.pureAbbr, PinyinPath::empty());
}

TEST(PinyinSegmentationResult, OnlyCorrectionsMarkTheExactPathCorrected) {
  struct Case {
    PinyinSegmentSource source;
    bool corrected;
  };
  for (const auto& c : {Case{PinyinSegmentSource::standard, false}, Case{PinyinSegmentSource::fuzzy, false},
                        Case{PinyinSegmentSource::corrected, true}, Case{PinyinSegmentSource::sliding, true}}) {
    SCOPED_TRACE(rawValue(c.source));
    // The first syllable stays standard, so a single corrected or sliding segment is enough to
    // mark the whole path. A fuzzy one does not count as a correction.
    const auto result = makeSegmentationResult(reading({{"ni", true, kStandard}, {"zang", true, c.source}}));
    EXPECT_EQ(result.exactPinyin.isCorrected, c.corrected);
  }
}

TEST(PinyinSegmentationResult, OnlyUnmatchedLettersHaveNoSpelledOutPaths) {
  // Neither end of the input has a valid syllable, so there is nothing to spell out as prefix or
  // suffix.
  const auto result = makeSegmentationResult(reading({{"b", false, kStandard}, {"k", false, kStandard}}));
  EXPECT_FALSE(result.exactPinyin.isValid);
  EXPECT_FALSE(result.prefixPinyinWithAbbr.isValid);
  EXPECT_EQ(result.prefixPinyinWithAbbr.pathType, PinyinPathType::prefixPinyinWithAbbr);
  // A mixed path that could not be built keeps its own type but has no list of lengths at all,
  // which differs from an empty list.
  EXPECT_FALSE(result.prefixPinyinWithAbbr.syllableLengths.has_value());
  EXPECT_FALSE(result.abbrWithSuffixPinyin.isValid);
  EXPECT_EQ(result.pureAbbr.abbr, "bk");
  EXPECT_TRUE(result.pureAbbr.isValid);
}

TEST(PinyinSegmentationResult, SyllablesBetweenUnmatchedPartsAppearOnlyInTheAbbreviation) {
  const auto result = makeSegmentationResult(reading({{"wo", true, kStandard},
                                                      {"x", false, kStandard},
                                                      {"shang", true, kStandard},
                                                      {"y", false, kStandard},
                                                      {"ni", true, kStandard}}));
  // "shang" stands between two unmatched letters, so both mixed displays skip it and run x and y
  // together without a space.
  EXPECT_EQ(result.prefixPinyinWithAbbr.displayText, "wo xy");
  EXPECT_EQ(result.abbrWithSuffixPinyin.displayText, "xy ni");
  // w + x + sh + y + n: the skipped syllable still adds its two-letter initial.
  EXPECT_EQ(result.pureAbbr.abbr, "wxshyn");
  EXPECT_EQ(result.prefixPinyinWithAbbr.abbr, "wxshyn");
}

TEST(PinyinSegmentationResult, NoSegmentsGiveAValidEmptyExactPath) {
  const auto result = makeSegmentationResult({});
  EXPECT_TRUE(result.exactPinyin.isValid);
  EXPECT_EQ(result.exactPinyin.rawLength, 0);
  // Here the list is present but empty, unlike the missing list of a path that could not be built.
  EXPECT_EQ(result.exactPinyin.syllableLengths, std::vector<std::int64_t>{});
  EXPECT_TRUE(result.isFullySegmented);
  // With no unmatched segment, empty input counts as fully segmented, so the abbreviated paths are
  // left unfilled.
  EXPECT_FALSE(result.pureAbbr.isValid);
  // The pure abbreviation of nothing is still a valid path.
  EXPECT_TRUE(makePureAbbrPath({}).isValid);
}

TEST(PinyinSegmentationResult, SyllableInitialTakesTwoLettersOnlyForRetroflexInitials) {
  // "h" alone is no two-letter initial, and "zi" shows that z needs a following h. "ü" takes two
  // bytes in UTF-8 and must come back whole, so cutting after the first byte would fail here.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"shuang", "sh"}, {"zhi", "zh"}, {"chu", "ch"}, {"zi", "z"}, {"a", "a"}, {"", ""}, {"h", "h"}, {"ü", "ü"}};
  for (const auto& [text, initial] : cases) EXPECT_EQ(syllableInitial(text), initial) << text;
}

TEST(PinyinSegmentSource, RawValuesAndOrder) {
  // Raw values run from 0 to 3; a number on either side of that range gives nothing instead of a
  // source.
  EXPECT_EQ(pinyinSegmentSourceFromRawValue(0), PinyinSegmentSource::sliding);
  EXPECT_EQ(pinyinSegmentSourceFromRawValue(3), PinyinSegmentSource::standard);
  EXPECT_FALSE(pinyinSegmentSourceFromRawValue(4).has_value());
  EXPECT_FALSE(pinyinSegmentSourceFromRawValue(-1).has_value());
  // Together the three comparisons fix the order sliding < corrected < fuzzy < standard.
  EXPECT_LT(PinyinSegmentSource::corrected, PinyinSegmentSource::fuzzy);
  EXPECT_LT(PinyinSegmentSource::sliding, PinyinSegmentSource::corrected);
  EXPECT_LT(PinyinSegmentSource::fuzzy, PinyinSegmentSource::standard);
}

}  // namespace
}  // namespace mivela
