// Candidate presentation as the composition model uses it: each query result
// merged with the composition's caches, de-duplicated, capped and kept when
// a merge yields nothing; and the pages and grid rows packed from widths of
// a fixed-width text measurer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KeyViewModelTestSupport.h"
#include "mivela/engine/CachingCandidatePresentationService.h"
#include "mivela/engine/CandidatePaging.h"
#include "mivela/engine/CandidateTextWidth.h"
#include "mivela/engine/TextMeasurer.h"

namespace mivela {
namespace {

using test::chinese;
using test::english;
using test::texts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CandidatePresentationTest : public ::testing::Test {
 protected:
  std::shared_ptr<test::RecordingTranslationService> translation =
      std::make_shared<test::RecordingTranslationService>();
  CachingCandidatePresentationService service{translation};
};

TEST_F(CandidatePresentationTest, NewCandidatesComeBeforeTheCachedOnesWithoutRepeats) {
  service.mergeTranslations({chinese("A", "a"), chinese("B", "b")}, std::nullopt);
  EXPECT_THAT(texts(service.present({chinese("B", "b"), chinese("C", "c")}, std::nullopt, InputMode::chinese)),
              ElementsAre("B", "C", "A"));
  // The caches are read, not changed, by a merge.
  EXPECT_THAT(texts(service.sessionCachedCandidates()), ElementsAre("A", "B"));
}

TEST_F(CandidatePresentationTest, FiveHundredCandidatesAreCutToThreeHundred) {
  std::vector<Candidate> many;
  for (int i = 0; i < 500; ++i) many.push_back(chinese("c" + std::to_string(i), "c"));
  service.mergeTranslations({chinese("cached", "c")}, std::nullopt);
  const auto shown = service.present(many, std::nullopt, InputMode::chinese);
  ASSERT_EQ(shown.size(), CachingCandidatePresentationService::kMaxCandidates);
  EXPECT_EQ(shown.front().text, "c0");
  EXPECT_EQ(shown.back().text, "c299");
  EXPECT_EQ(service.lastValidCandidates().size(), 300u);
}

TEST_F(CandidatePresentationTest, AnEmptyResultKeepsTheLastList) {
  EXPECT_THAT(service.present({}, std::nullopt, InputMode::chinese), IsEmpty()) << "first query of a composition";
  service.present({chinese("你", "ni"), english("knee")}, std::nullopt, InputMode::chinese);
  EXPECT_THAT(texts(service.present({}, std::nullopt, InputMode::chinese)), ElementsAre("你", "knee"));
  EXPECT_THAT(texts(service.present({}, std::nullopt, InputMode::chinesePreview)), ElementsAre("你", "knee"));
  // A committed or reset composition forgets it.
  service.clearSessionCaches();
  EXPECT_THAT(service.present({}, std::nullopt, InputMode::chinese), IsEmpty());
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
