// Candidate text measured in a real font through Qt (offscreen), and the
// page breakpoints the composition model computes over it.

#include "mivela/engine/views/QtTextMeasurer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <string>
#include <vector>

#include "mivela/engine/CandidatePaging.h"
#include "mivela/engine/CandidateTextWidth.h"

namespace mivela {
namespace {

using ::testing::ElementsAre;

// One application for the whole binary, made on first use and kept, as a
// program keeps its own.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "engine_views_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

std::vector<Candidate> named(const std::vector<std::string>& texts) {
  std::vector<Candidate> list;
  for (const auto& text : texts) list.push_back(Candidate{.text = text});
  return list;
}

// Declared first so that, run in one process, it runs before any test made
// the application; under ctest every test has a process of its own.
TEST(QtTextMeasurerWithoutApplicationTest, FallsBackToTheEstimate) {
  if (QApplication::instance()) GTEST_SKIP() << "an application exists already";
  const QtTextMeasurer measurer;
  EXPECT_DOUBLE_EQ(measurer.measure("你好ab", 20, kCandidateFontWeightRegular),
                   FixedWidthTextMeasurer::estimate().measure("你好ab", 20, kCandidateFontWeightRegular));
}

class QtTextMeasurerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    if (QFontDatabase::families().isEmpty()) GTEST_SKIP() << "no font is installed";
  }
  void TearDown() override { installCandidateTextMeasurer(nullptr); }

  const QtTextMeasurer measurer;
};

TEST_F(QtTextMeasurerTest, WidthsGrowWithTheTextTheSizeAndTheWeight) {
  const double one = measurer.measure("m", 20, kCandidateFontWeightRegular);
  const double three = measurer.measure("mmm", 20, kCandidateFontWeightRegular);
  EXPECT_GT(one, 0);
  EXPECT_NEAR(three, 3 * one, 1.0);
  EXPECT_EQ(measurer.measure("", 20, kCandidateFontWeightRegular), 0);

  // Twice the point size, about twice the width (hinting aside).
  const double large = measurer.measure("mmmmmmmmmm", 40, kCandidateFontWeightRegular);
  const double small = measurer.measure("mmmmmmmmmm", 20, kCandidateFontWeightRegular);
  EXPECT_NEAR(large / small, 2.0, 0.15);

  EXPECT_GE(measurer.measure("semibold text", 20, kCandidateFontWeightSemibold),
            measurer.measure("semibold text", 20, kCandidateFontWeightRegular));
}

TEST_F(QtTextMeasurerTest, MeasuresInPointsWhateverTheScreen) {
  // An ideograph is about one em wide: close to the point size, not to the
  // pixel size of a 96-dpi screen (a third more).
  const QFont font = measurer.font(20, kCandidateFontWeightRegular);
  if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) GTEST_SKIP() << "no CJK font is installed";
  EXPECT_NEAR(measurer.measure("你", 20, kCandidateFontWeightRegular), 20.0, 2.5);
  EXPECT_EQ(font.pointSizeF(), 20.0);
}

TEST_F(QtTextMeasurerTest, PlatformWeightsMapToTheNearestQtWeight) {
  EXPECT_EQ(QtTextMeasurer::qtWeight(kCandidateFontWeightRegular), QFont::Normal);
  EXPECT_EQ(QtTextMeasurer::qtWeight(kCandidateFontWeightSemibold), QFont::DemiBold);
  EXPECT_EQ(QtTextMeasurer::qtWeight(0.4), QFont::Bold);
  EXPECT_EQ(QtTextMeasurer::qtWeight(-0.8), QFont::Thin);
  EXPECT_EQ(QtTextMeasurer::qtWeight(0.62), QFont::Black);
  EXPECT_EQ(QtTextMeasurer::qtWeight(0.1), QFont::Normal);
  EXPECT_EQ(measurer.font(18, kCandidateFontWeightSemibold).weight(), QFont::DemiBold);
}

TEST_F(QtTextMeasurerTest, InstalledMeasurerFeedsTheCacheAndThePaging) {
  installQtCandidateTextMeasurer();
  const double width = measureCandidateTextWidth("候选词", 20, kCandidateFontWeightRegular);
  EXPECT_EQ(width, std::ceil(measurer.measure("候选词", 20, kCandidateFontWeightRegular)));
  EXPECT_EQ(candidateTextWidthCacheSize(), 1u);

  // Ten narrow candidates: nine share the first page, the tenth starts the
  // second; a candidate wider than the bar gets a page alone.
  const auto ten = named({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
  EXPECT_THAT(candidatePageBreakpoints(ten, std::nullopt, CandidateFontSize::small, false, false), ElementsAre(0, 9));
  const auto wide = named({"一", std::string(200, 'w'), "二"});
  EXPECT_THAT(candidatePageBreakpoints(wide, std::nullopt, CandidateFontSize::small, false, false),
              ElementsAre(0, 1, 2));
  // The cached measurement and a direct one agree.
  EXPECT_EQ(candidatePageBreakpoints(wide, std::nullopt, CandidateFontSize::small, false, true),
            candidatePageBreakpoints(wide, std::nullopt, CandidateFontSize::small, false, true, measurer));
}

}  // namespace
}  // namespace mivela
