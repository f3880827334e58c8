// Page and grid packing of the candidate bar and the text-width cache.

#include "mivela/engine/CandidatePaging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mivela/engine/CandidateTextWidth.h"
#include "mivela/engine/TextMeasurer.h"

namespace mivela {
namespace {

using ::testing::ElementsAre;

class CandidatePagingTest : public ::testing::Test {
 protected:
  CandidatePagingTest() {
    setCandidateTextMeasurer([this](std::string_view text, double size, double weight) {
      ++measured;
      return static_cast<double>(text.size()) * size * (weight > 0 ? 2 : 1) / 10.0;
    });
  }
  ~CandidatePagingTest() override { setCandidateTextMeasurer(nullptr); }

  static std::vector<Candidate> named(const std::vector<std::string>& texts) {
    std::vector<Candidate> list;
    for (const auto& text : texts) list.push_back(Candidate{.text = text});
    return list;
  }

  int measured = 0;
};

TEST_F(CandidatePagingTest, PagesHoldAtMostNineAndFitTheWidth) {
  EXPECT_THAT(packCandidatePages({}, 648), ElementsAre(0));
  EXPECT_THAT(packCandidatePages(std::vector<double>(10, 10), 648), ElementsAre(0, 9)) << "nine narrow ones fit";
  EXPECT_THAT(packCandidatePages({700, 10, 10}, 648), ElementsAre(0, 1)) << "too wide still gets its own page";
  // 300 + 30 + 318 = 648 fits exactly; one point more does not.
  EXPECT_THAT(packCandidatePages({300, 318, 319}, 648), ElementsAre(0, 2));
  EXPECT_THAT(packCandidatePages({300, 319}, 648), ElementsAre(0, 1));
}

TEST_F(CandidatePagingTest, GridRowsHoldEightCells) {
  EXPECT_THAT(packCandidateGridRows({}), ElementsAre(0));
  EXPECT_THAT(packCandidateGridRows({3, 5, 1, 8, 1}), ElementsAre(0, 2, 3, 4));
  EXPECT_THAT(packCandidateGridRows(std::vector<std::int64_t>(10, 0)), ElementsAre(0, 9));
}

TEST_F(CandidatePagingTest, BreakpointsMeasureEachLayout) {
  // Size 16 regular: 1.6 points a byte; semibold twice that.
  const auto eight = named(std::vector<std::string>(8, std::string(100, 'x')));  // 160 + 32 = 192 each
  EXPECT_THAT(candidatePageBreakpoints(eight, std::nullopt, CandidateFontSize::small, false, false),
              ElementsAre(0, 3, 6));
  // With translations cells are semibold plus 42 on a page of 652: narrow
  // ones share a page, and a wide translation widens its candidate's cell.
  EXPECT_THAT(candidatePageBreakpoints(named({"ab", "cd"}), TranslationLists{{"e"}, {}}, CandidateFontSize::small,
                                       true, false),
              ElementsAre(0));
  const auto wide = named({std::string(100, 'x'), "y"});
  EXPECT_THAT(candidatePageBreakpoints(wide, TranslationLists{{}, {std::string(300, 't')}}, CandidateFontSize::small,
                                       true, false),
              ElementsAre(0, 1))
      << "the translation decides the second cell's width";
  // Grid: a candidate of 12 cells counts as 8 and fills a row alone.
  const auto grid = named({"a", std::string(300, 'x'), "b"});
  EXPECT_THAT(candidatePageBreakpoints(grid, std::nullopt, CandidateFontSize::small, false, true),
              ElementsAre(0, 1, 2));
  EXPECT_THAT(candidatePageBreakpoints({}, std::nullopt, CandidateFontSize::small, false, false), ElementsAre(0));
}

TEST_F(CandidatePagingTest, WidthCacheKeysOnSizeAndWeightAndEmptiesPastItsLimit) {
  EXPECT_EQ(measureCandidateTextWidth("abc", 18, kCandidateFontWeightRegular), 6.0) << "5.4 rounded up";
  EXPECT_EQ(measureCandidateTextWidth("abc", 18, kCandidateFontWeightRegular), 6.0);
  EXPECT_EQ(measured, 1);
  measureCandidateTextWidth("abc", 18, kCandidateFontWeightSemibold);
  measureCandidateTextWidth("abc", 20, kCandidateFontWeightRegular);
  EXPECT_EQ(measured, 3);

  setCandidateTextMeasurer([](std::string_view, double, double) { return 1.0; });
  for (int i = 0; i < 4000; ++i) measureCandidateTextWidth(std::to_string(i), 16, 0);
  EXPECT_EQ(candidateTextWidthCacheSize(), 4000u);
  measureCandidateTextWidth("one more", 16, 0);
  EXPECT_EQ(candidateTextWidthCacheSize(), 4001u);
  measureCandidateTextWidth("and another", 16, 0);
  EXPECT_EQ(candidateTextWidthCacheSize(), 1u);
}

TEST(CandidateTextWidthEstimateTest, WideCharactersTakeAFullEm) {
  setCandidateTextMeasurer(nullptr);
  EXPECT_DOUBLE_EQ(estimateCandidateTextWidth("你好", 20, kCandidateFontWeightRegular), 40);
  EXPECT_DOUBLE_EQ(estimateCandidateTextWidth("ab", 20, kCandidateFontWeightRegular), 24);
  EXPECT_GT(estimateCandidateTextWidth("ab", 20, kCandidateFontWeightSemibold), 24);
  EXPECT_EQ(measureCandidateTextWidth("你", 16.5, kCandidateFontWeightRegular), 17.0);
}

// Paging over widths that a test can count: every character one em.
class CandidatePagingWithMeasurerTest : public ::testing::Test {
 protected:
  static std::vector<Candidate> named(const std::vector<std::string>& list) {
    std::vector<Candidate> candidates;
    for (const auto& text : list) candidates.push_back(Candidate{.text = text});
    return candidates;
  }

  const FixedWidthTextMeasurer measurer;
};

TEST_F(CandidatePagingWithMeasurerTest, MeasuresEveryCharacterAsConfigured) {
  EXPECT_DOUBLE_EQ(measurer.measure("你好ab", 16, kCandidateFontWeightRegular), 64);
  const FixedWidthTextMeasurer mixed(0.5, 1.0, 1.5);
  EXPECT_DOUBLE_EQ(mixed.measure("你好ab", 10, kCandidateFontWeightRegular), 30);
  EXPECT_DOUBLE_EQ(mixed.measure("你好ab", 10, kCandidateFontWeightSemibold), 45);
  EXPECT_DOUBLE_EQ(FixedWidthTextMeasurer::estimate().measure("你a", 20, kCandidateFontWeightRegular), 32);
}

TEST_F(CandidatePagingWithMeasurerTest, TheTenthCandidateStartsANewPage) {
  // One character at 16 points: 16 + 30 + 2 = 48 wide; nine take
  // 9 x 48 + 8 x 30 = 672 > 648, so with one-em characters eight share a
  // page; at half an em (40 wide) nine fit and the tenth moves on.
  const auto ten = named({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
  const FixedWidthTextMeasurer narrow(0.5);
  EXPECT_THAT(candidatePageBreakpoints(ten, std::nullopt, CandidateFontSize::small, false, false, narrow),
              ElementsAre(0, 9));
  const auto nineteen = named(std::vector<std::string>(19, "x"));
  EXPECT_THAT(candidatePageBreakpoints(nineteen, std::nullopt, CandidateFontSize::small, false, false, narrow),
              ElementsAre(0, 9, 18));
  EXPECT_THAT(candidatePageBreakpoints(ten, std::nullopt, CandidateFontSize::small, false, false, measurer),
              ElementsAre(0, 8));
}

TEST_F(CandidatePagingWithMeasurerTest, AnOverWideCandidateGetsAPageAlone) {
  const auto list = named({"一", std::string(50, 'w'), "二", "三"});  // 50 ems = 800 points
  EXPECT_THAT(candidatePageBreakpoints(list, std::nullopt, CandidateFontSize::small, false, false, measurer),
              ElementsAre(0, 1, 2));
  // With translations the cell is sized by the wider of the two texts.
  const TranslationLists translations{{}, {}, {std::string(45, 't')}, {}};  // 45 x 14 = 630
  EXPECT_THAT(candidatePageBreakpoints(list, translations, CandidateFontSize::small, true, false, measurer),
              ElementsAre(0, 1, 2, 3));
}

TEST_F(CandidatePagingWithMeasurerTest, GridRowsAreCappedAtEightCellsAndNineCandidates) {
  // 3 characters at 16 points: (48 + 42) / 83.5 rounds up to 2 cells, so
  // four share a row; 30 characters would be 7 cells, 40 characters 9 cells
  // capped at 8, which fills a row alone.
  const auto list = named({"abc", "abc", "abc", "abc", "abc", std::string(40, 'x'), "a"});
  EXPECT_THAT(candidatePageBreakpoints(list, std::nullopt, CandidateFontSize::small, false, true, measurer),
              ElementsAre(0, 4, 5, 6));
  // One-cell candidates: eight to a row, the cells running out before the
  // cap of nine candidates, which only zero-cell counts reach.
  const FixedWidthTextMeasurer none(0.0, 0.0);
  const auto tiny = named(std::vector<std::string>(10, "x"));
  EXPECT_THAT(candidatePageBreakpoints(tiny, std::nullopt, CandidateFontSize::small, false, true, none),
              ElementsAre(0, 8));
  EXPECT_THAT(packCandidateGridRows(std::vector<std::int64_t>(10, 0)), ElementsAre(0, 9));
  EXPECT_THAT(candidatePageBreakpoints({}, std::nullopt, CandidateFontSize::small, false, true, measurer),
              ElementsAre(0));
}

TEST_F(CandidatePagingWithMeasurerTest, AnInstalledMeasurerIsCachedAndRoundedUp) {
  installCandidateTextMeasurer(std::make_shared<const FixedWidthTextMeasurer>(0.55));
  EXPECT_EQ(measureCandidateTextWidth("abc", 10, kCandidateFontWeightRegular), 17.0) << "16.5 rounded up";
  EXPECT_EQ(candidateTextWidthCacheSize(), 1u);
  const auto ten = named({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
  EXPECT_EQ(candidatePageBreakpoints(ten, std::nullopt, CandidateFontSize::small, false, false),
            candidatePageBreakpoints(ten, std::nullopt, CandidateFontSize::small, false, false,
                                     FixedWidthTextMeasurer(0.55)));
  installCandidateTextMeasurer(nullptr);
  EXPECT_EQ(candidateTextWidthCacheSize(), 0u);
}

}  // namespace
}  // namespace mivela
