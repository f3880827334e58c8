// Page and grid packing of the candidate bar and the text-width cache.

#include "mivela/engine/CandidatePaging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mivela/engine/CandidateTextWidth.h"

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

}  // namespace
}  // namespace mivela
