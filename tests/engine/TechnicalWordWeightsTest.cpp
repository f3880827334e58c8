// The technical word weights resource and the sentence search's mixture of
// the general and the technical reading of a sentence.

#include "TechnicalWordWeights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "CompositionLattice.h"
#include "CompositionTestSupport.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using composition_test::FakeLexicon;
using composition_test::FakeScorer;
using composition_test::word;

// Follows the weights from JSON text to the choice of a sentence. parse() reads the resource and
// logWeight() gives natural logarithms, with the "others" value standing in for words that are not
// listed; load() does the same from a file and reports failure as a null pointer. The last tests
// check how a lattice mixes these weights with the general score, first as a formula and then on
// whole sentences.
TEST(TechnicalWordWeightsTest, ListedWordsTakeTheirWeightAndOthersTheCommonOne) {
  const auto weights = TechnicalWordWeights::parse(R"({"others": 0.1, "words": {"文件": 40, "它": 3.5}})");
  ASSERT_TRUE(weights.has_value());
  EXPECT_DOUBLE_EQ(weights->logWeight("文件"), std::log(40.0));
  EXPECT_DOUBLE_EQ(weights->logWeight("它"), std::log(3.5));
  EXPECT_DOUBLE_EQ(weights->logWeight("朋友"), std::log(0.1));
}

// Both keys are required, "words" must be an object, and weights must be positive numbers, since
// zero and negative values have no finite logarithm. A single bad entry refuses the whole
// resource.
TEST(TechnicalWordWeightsTest, MalformedResourcesAreRefused) {
  for (const char* json : {
           "",
           "[1, 2]",
           R"({"words": {"文件": 40}})",
           R"({"others": 0.1})",
           R"({"others": 0, "words": {}})",
           R"({"others": 0.1, "words": {"文件": -2}})",
           R"({"others": 0.1, "words": {"文件": "40"}})",
           R"({"others": 0.1, "words": ["文件"]})",
       }) {
    EXPECT_FALSE(TechnicalWordWeights::parse(json).has_value()) << json;
  }
}

TEST(TechnicalWordWeightsTest, AFileThatCannotBeReadOrParsedGivesNoWeights) {
  test::TempDir dir;
  EXPECT_EQ(TechnicalWordWeights::load(dir / "missing.json"), nullptr);
  // The temporary stream closes at the end of the statement, so the text is on disk before load()
  // opens the file.
  std::ofstream(dir / "broken.json") << "{\"others\": ";
  EXPECT_EQ(TechnicalWordWeights::load(dir / "broken.json"), nullptr);
  std::ofstream(dir / "good.json") << R"({"others": 0.5, "words": {}})";
  const auto loaded = TechnicalWordWeights::load(dir / "good.json");
  ASSERT_NE(loaded, nullptr);
  EXPECT_DOUBLE_EQ(loaded->logWeight("x"), std::log(0.5));
}

// With share p the gain is log((1 - p) + p * e^w). At w = 0 that is log(1) = 0 for any p, and far
// below zero it levels off at log(1 - p). At 800, e^w overflows a double, so the expected value
// drops the tiny (1 - p) term and becomes w + log(p).
TEST(TechnicalWordWeightsTest, MixtureGainIsTheLogOfTheMixedWeight) {
  const double p = CompositionLattice::kTechnicalShare;
  for (const double w : {-30.0, -2.3, 0.0, 1.5, 40.0, 800.0}) {
    const double expected = w > 300 ? w + std::log(p) : std::log((1 - p) + p * std::exp(w));
    EXPECT_NEAR(CompositionLattice::mixtureGain(w), expected, 1e-9) << w;
  }
}

// "ta" reads 他 in general text, but a sentence of technical words reads as
// technical writing as a whole, where 它 is the likelier pronoun; a general
// sentence keeps 他 with the same weights.
TEST(TechnicalWordWeightsTest, TechnicalSentencesReadAsTechnicalWritingAndGeneralOnesAsGeneralText) {
  // In general text 他 outranks 它 by 5000 to 1200, so the weights must overcome that lead.
  FakeLexicon lexicon;
  lexicon.byPinyin["ta"] = {word("他", "ta", 5000, 1), word("它", "ta", 1200, 2)};
  lexicon.byPinyin["wen jian"] = {word("文件", "wen jian", 900, 3)};
  lexicon.byPinyin["peng you"] = {word("朋友", "peng you", 900, 4)};
  // Multiplied out, 它文件 has 3.5 * 40 = 140 against 0.3 * 40 = 12 for 他文件. With 朋友, which takes
  // 0.1, the products are 0.35 and 0.03, both too small to count for much in the mixture.
  const auto weights = TechnicalWordWeights::parse(R"({"others": 0.1, "words": {"文件": 40, "它": 3.5, "他": 0.3}})");
  ASSERT_TRUE(weights.has_value());
  FakeScorer scorer;
  // The number in each unit is the letter count of its syllable, such as 4 for "jian".
  const std::vector<ComposeUnit> technical{{"ta", true, 2}, {"wen", true, 3}, {"jian", true, 4}};
  const std::vector<ComposeUnit> general{{"ta", true, 2}, {"peng", true, 4}, {"you", true, 3}};

  SpanWordCache plainCache;
  CompositionLattice plain(lexicon.source(), plainCache);
  EXPECT_EQ(plain.scoreComposition(technical, 1, "", scorer.scorer()).front().cand.text, "他文件");

  // A cache of its own keeps the mixed lattice from reusing what the plain one stored.
  SpanWordCache cache;
  CompositionLattice mixed(lexicon.source(), cache, std::make_shared<const TechnicalWordWeights>(*weights));
  EXPECT_EQ(mixed.scoreComposition(technical, 1, "", scorer.scorer()).front().cand.text, "它文件");
  EXPECT_EQ(mixed.scoreComposition(general, 1, "", scorer.scorer()).front().cand.text, "他朋友");
}

}  // namespace
}  // namespace mivela
