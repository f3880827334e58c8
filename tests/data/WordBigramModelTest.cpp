#include "WordBigramModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace mivela::data {
namespace {

std::vector<std::pair<std::uint32_t, std::uint8_t>> unpack(const std::string& bytes) {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> records;
  for (std::size_t i = 0; i + 5 <= bytes.size(); i += 5) {
    std::uint32_t id = 0;
    for (int b = 0; b < 4; ++b) id |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
    records.emplace_back(id, static_cast<std::uint8_t>(bytes[i + 4]));
  }
  return records;
}

TEST(WordBigramModelTest, WeightIsEighthsOfADoublingClampedToAByte) {
  const std::pair<double, int> cases[] = {{0.3, 0}, {1, 0}, {2, 8}, {1024, 80}, {3, 13}, {1e12, 255}};
  for (const auto& [count, weight] : cases) {
    SCOPED_TRACE(count);
    EXPECT_EQ(WordBigramModel::weightOf(count), weight);
  }
}

TEST(WordBigramModelTest, PacksLittleEndianRecordsSortedById) {
  const std::string bytes = WordBigramModel::packPairs({{0x01020304, 7}, {5, 200}, {256, 0}});
  ASSERT_EQ(bytes.size(), 15u);
  EXPECT_EQ(bytes.substr(0, 5), std::string("\x05\x00\x00\x00\xC8", 5));
  EXPECT_EQ(bytes.substr(5, 5), std::string("\x00\x01\x00\x00\x00", 5));
  EXPECT_EQ(bytes.substr(10, 5), std::string("\x04\x03\x02\x01\x07", 5));
}

class WordBigramModelBuildTest : public ::testing::Test {
 protected:
  static constexpr double kCorpus = 1e9;
  std::map<std::string, double> model{{"我们", -3.5}, {"的", -2.0}, {"是", -2.5}, {"在", -2.6}, {"孤词", -6.0}};
  std::map<std::string, std::int64_t> frequency{{"我们", 400000}, {"的", 10000000}, {"是", 3000000}, {"在", 2500000}};

  WordBigramTables build(const WordBigramModel& m) const {
    return m.build(
        [&](std::string_view w) -> std::optional<double> {
          const auto it = model.find(std::string(w));
          return it == model.end() ? std::nullopt : std::optional<double>(it->second);
        },
        [&](std::string_view w) -> std::optional<std::int64_t> {
          const auto it = frequency.find(std::string(w));
          return it == frequency.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
        },
        kCorpus);
  }
};

TEST_F(WordBigramModelBuildTest, CountsReproduceTheModelsAssociationOnTheLexiconScale) {
  WordBigramModel m;
  // P(是 | 我们) = 10^-1.2, so the association P(是 | 我们) / P(是) = 10^(-1.2 + 2.5).
  m.addPair("我们", "是", -3.5 - 1.2);
  m.addPair("我们", "的", -3.5 - 1.5);
  const WordBigramTables t = build(m);
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].w1, "我们");
  EXPECT_EQ(t.rows[0].total, 400000);
  // Vocabulary ids run by falling frequency: 的 before 是.
  ASSERT_EQ(t.vocabulary.size(), 2u);
  EXPECT_EQ(t.vocabulary[0].word, "的");
  EXPECT_EQ(t.vocabulary[0].id, 1);
  EXPECT_EQ(t.vocabulary[1].word, "是");
  const auto records = unpack(t.rows[0].pairs);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].first, 1u);
  EXPECT_EQ(records[1].first, 2u);
  // The engine's ratio count / total * corpus / (f2 + 1) recovers the
  // association within the weight's rounding (half an eighth of a doubling).
  const double count = std::pow(2.0, records[1].second / 8.0);
  const double ratio = count / 400000.0 * kCorpus / (3000000.0 + 1);
  EXPECT_NEAR(std::log2(ratio), std::log2(std::pow(10.0, 1.3)), 1.0 / 16 + 1e-9);
}

TEST_F(WordBigramModelBuildTest, DropsUnknownWordsWeakPairsAndRepeats) {
  WordBigramModel m;
  m.addPair("我们", "孤词", -9.0);  // not in the lexicon
  m.addPair("未知", "的", -9.0);    // not in the model
  m.addPair("我们", "是", -6.0, 1.5);  // association 10^0 = 1 < 1.5
  m.addPair("我们", "在", -5.0);
  m.addPair("我们", "在", -5.0, 1.5);  // a repeat (association 10^1.1)
  const WordBigramTables t = build(m);
  ASSERT_EQ(t.rows.size(), 1u);
  ASSERT_EQ(t.vocabulary.size(), 1u);
  EXPECT_EQ(t.vocabulary[0].word, "在");
  EXPECT_EQ(unpack(t.rows[0].pairs).size(), 1u);
}

// A trigram becomes a pair after the text of its two words: a text that is
// no lexicon word gets the fixed context total, the association is the
// conditional probability over the successor's, and a pair of the same
// texts added before keeps its score.
TEST_F(WordBigramModelBuildTest, TrigramsArePairsAfterTheTextOfTheirTwoWords) {
  WordBigramModel m;
  m.addPair("我们", "的", -3.5 - 1.5);
  // P(是 | 我们 在) = 10^-1.5: the association is 10^(-1.5 + 2.5).
  m.addContextPair("我们在", "是", -1.5);
  m.addContextPair("我们", "的", -0.5);
  m.addContextPair("我们在", "未知", -0.5);
  const WordBigramTables t = build(m);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0].w1, "我们");
  EXPECT_EQ(t.rows[1].w1, "我们在");
  EXPECT_EQ(t.rows[1].total, WordBigramModel::kContextRowTotal);
  const auto first = unpack(t.rows[0].pairs);
  ASSERT_EQ(first.size(), 1u);
  const double pairRatio = std::pow(2.0, first[0].second / 8.0) / 400000.0 * kCorpus / (10000000.0 + 1);
  EXPECT_NEAR(std::log2(pairRatio), std::log2(std::pow(10.0, 0.5)), 1.0 / 16 + 1e-9);
  const auto records = unpack(t.rows[1].pairs);
  ASSERT_EQ(records.size(), 1u);
  const double count = std::pow(2.0, records[0].second / 8.0);
  const double ratio = count / static_cast<double>(WordBigramModel::kContextRowTotal) * kCorpus / (3000000.0 + 1);
  EXPECT_NEAR(std::log2(ratio), std::log2(10.0), 1.0 / 16 + 1e-9);
}

}  // namespace
}  // namespace mivela::data
