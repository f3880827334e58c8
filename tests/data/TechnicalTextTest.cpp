// The counts of the technical text: its split into lexicon words, the word
// weights for the engine and the mixed word pairs.

#include "TechnicalText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

namespace mivela::data {
namespace {

constexpr double kCorpus = 1e6;

class TechnicalTextTest : public ::testing::Test {
 protected:
  std::map<std::string, std::int64_t, std::less<>> frequencies{
      {"文件", 100}, {"文", 50}, {"件", 50}, {"打开", 200}, {"打", 300}, {"开", 300}, {"的", 100000}, {"朋友", 500}};
  TechnicalText text{[this](std::string_view w) -> std::optional<std::int64_t> {
                       const auto it = frequencies.find(w);
                       return it == frequencies.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
                     },
                     kCorpus};
};

TEST_F(TechnicalTextTest, RunsSplitIntoTheMostProbableWordsAndUnknownCharactersAlone) {
  const struct {
    const char* run;
    std::vector<std::string_view> words;
  } cases[] = {
      {"打开文件", {"打开", "文件"}},
      {"文件的", {"文件", "的"}},
      {"打开某文件", {"打开", "某", "文件"}},
      {"某", {"某"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(text.split(c.run), c.words) << c.run;
}

TEST_F(TechnicalTextTest, WeightsMixTheTextsShareWithTheGeneralFrequencyUpToTheLargest) {
  text.addRun("打开文件");
  text.addRun("打开文件");
  text.addRun("某文件的");  // 某 is no lexicon word: counted, but given no weight
  const auto json = nlohmann::json::parse(text.weightsJson());
  EXPECT_NEAR(json["others"].get<double>(), 1 - TechnicalText::kTextShare, 1e-12);
  const double s = TechnicalText::kTextShare;
  // 7 words met: 文件 3 times, 打开 twice, 的 once (general frequency 0.1).
  const double common = ((1 - s) * 0.1 + s / 7.0) / 0.1;
  EXPECT_NEAR(json["words"]["的"].get<double>(), common, common * 1e-3);
  // 文件 is a thousand times more frequent in the text than in general.
  EXPECT_DOUBLE_EQ(json["words"]["文件"].get<double>(), TechnicalText::kLargestWeight);
  EXPECT_DOUBLE_EQ(json["words"]["打开"].get<double>(), TechnicalText::kLargestWeight);
  EXPECT_FALSE(json["words"].contains("某"));
  EXPECT_FALSE(json["words"].contains("朋友"));
  EXPECT_EQ(text.wordCount(), 4u);
}

TEST_F(TechnicalTextTest, PairsOfKnownWordsScaleTheModelByTheirAssociationInTheText) {
  std::map<std::string, double, std::less<>> model{{"打开", -3.0}, {"文件", -4.0}};
  const auto modelLog10 = [&](std::string_view w) -> std::optional<double> {
    const auto it = model.find(w);
    return it == model.end() ? std::nullopt : std::optional<double>(it->second);
  };
  text.addRun("打开文件");
  text.addRun("打开文件的");
  text.addRun("打开的");
  // 7 words. 打开文件: twice of three pairs after 打开, 文件 2 of the 7 words,
  // an association of (2 / 3) / (2 / 7); the text's high frequency of 文件
  // stays out (its technical weight holds it). 的 is unknown to the model.
  auto pairs = text.mixedPairs(modelLog10);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].w1, "打开");
  EXPECT_EQ(pairs[0].w2, "文件");
  EXPECT_NEAR(pairs[0].jointLog10, -3.0 + -4.0 + std::log10((2.0 / 3.0) / (2.0 / 7.0)), 1e-9);

  // In a longer text of other words the associations grow: 71 words, 文件
  // and 的 4 times each; 文件的 3 of 3 pairs after 文件 (17.75, past the
  // limit), 打开文件 2 of 3 after 打开 (11.8), 打开的 met once (5.9).
  model.emplace("的", -1.5);
  text.addRun("文件的");
  text.addRun("文件的");
  for (int i = 0; i < 60; ++i) text.addRun("打开");
  pairs = text.mixedPairs(modelLog10);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_NEAR(pairs[0].jointLog10, -3.0 + -4.0 + std::log10((2.0 / 3.0) / (4.0 / 71.0)), 1e-9);
  EXPECT_EQ(pairs[1].w1, "文件");
  EXPECT_EQ(pairs[1].w2, "的");
  EXPECT_NEAR(pairs[1].jointLog10, -4.0 + -1.5 + std::log10(TechnicalText::kLargestWeight), 1e-9);
  EXPECT_EQ(pairs[2].w1, "打开");
  EXPECT_EQ(pairs[2].w2, "的");
  EXPECT_NEAR(pairs[2].jointLog10, -3.0 + -1.5 + std::log10((1.0 / 3.0) / (4.0 / 71.0)), 1e-9);
}

}  // namespace
}  // namespace mivela::data
