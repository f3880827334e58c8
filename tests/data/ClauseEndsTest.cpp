#include "ClauseEnds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WordBigramModel.h"
#include "mivela/lexicon/LexiconSchema.h"

namespace mivela::data {
namespace {

// `m` built with these lexicon frequencies and no model unigrams.
WordBigramTables builtWith(const WordBigramModel& m, const std::map<std::string, std::int64_t>& frequency) {
  return m.build([](std::string_view) { return std::optional<double>(); },
                 [&](std::string_view w) -> std::optional<std::int64_t> {
                   const auto it = frequency.find(std::string(w));
                   return it == frequency.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
                 },
                 1e9);
}

// Six clauses of three words each (base 1/3): 吧 ends both of its clauses,
// 把 none of its three, 文件 is met once, and 设置 ends one of its two,
// which the prior keeps too near the average to count.
TEST(ClauseEndsTest, AssociationsWeighAWordsEndsAgainstTheAverage) {
  ClauseEnds ends;
  const std::vector<std::vector<std::string_view>> clauses = {
      {"你", "决定", "吧"}, {"我们", "走", "吧"}, {"把", "它", "设置"},
      {"把", "门", "关上"}, {"请", "把", "门"}, {"设置", "保存", "文件"},
  };
  for (const auto& words : clauses) ends.addClause(words, 4);
  // Too short: a label, not a sentence.
  ends.addClause({"把", "吧"}, ClauseEnds::kShortestClause - 1);
  EXPECT_EQ(ends.clauseCount(), clauses.size());

  std::map<std::string, double> kept;
  for (const auto& a : ends.associations()) kept[a.word] = a.association;
  const double base = 1.0 / 3;
  const double a = ClauseEnds::kPriorWords;
  ASSERT_TRUE(kept.contains("吧"));
  EXPECT_NEAR(kept["吧"], (2 + a * base) / (2 + a) / base, 1e-12);
  ASSERT_TRUE(kept.contains("把"));
  EXPECT_NEAR(kept["把"], (0 + a * base) / (3 + a) / base, 1e-12);
  EXPECT_FALSE(kept.contains("文件")) << "met once";
  EXPECT_FALSE(kept.contains("设置")) << "near the average";
}

// The ends of general writing weigh in at their power beside those of the
// clauses: a word of both multiplies them, a word of one keeps its own, and
// what comes out too near 1 is left out.
TEST(ClauseEndsTest, GeneralEndsJoinTheClausesEndsAtTheirWeight) {
  const double w = ClauseEnds::kGeneralEndsWeight;
  const std::vector<ClauseEnds::Association> clauses = {{"时", 2.8}, {"你", 0.1}, {"把", 0.2}};
  const std::vector<ClauseEnds::Association> general = {
      {"你", 16.0}, {"吧", 10.0}, {"把", 0.1}, {"近乎", 1.2}, {"无效", 0.0}};
  std::vector<std::string> order;
  std::map<std::string, double> combined;
  for (const auto& a : ClauseEnds::withGeneralEnds(clauses, general)) {
    order.push_back(a.word);
    combined[a.word] = a.association;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"时", "你", "把", "吧"}));
  EXPECT_NEAR(combined["时"], 2.8, 1e-12);
  EXPECT_NEAR(combined["你"], 0.1 * std::pow(16.0, w), 1e-12);
  EXPECT_NEAR(combined["把"], 0.2 * std::pow(0.1, w), 1e-12);
  EXPECT_NEAR(combined["吧"], std::pow(10.0, w), 1e-12);
  EXPECT_FALSE(combined.contains("近乎")) << "1.2 to the power " << w << " moves too little";
  EXPECT_FALSE(combined.contains("无效")) << "a ratio of 0 tells nothing";
}

// The end marker's row lists each word with the count association x total,
// the words joining the vocabulary; words the lexicon lacks are dropped.
TEST(ClauseEndsTest, TheEndMarkersRowHoldsTheAssociationsAsCountsOverItsTotal) {
  WordBigramModel m;
  m.addRatio(mivela::LexiconSchema::kSentenceEndMarker, "吧", 4.0);
  m.addRatio(mivela::LexiconSchema::kSentenceEndMarker, "把", 0.25);
  m.addRatio(mivela::LexiconSchema::kSentenceEndMarker, "孤词", 2.0);
  const WordBigramTables t = builtWith(m, {{"吧", 5000}, {"把", 9000}});
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].w1, mivela::LexiconSchema::kSentenceEndMarker);
  EXPECT_EQ(t.rows[0].total, WordBigramModel::kContextRowTotal);
  ASSERT_EQ(t.vocabulary.size(), 2u);
  std::map<std::uint32_t, std::string> words;
  for (const auto& entry : t.vocabulary) words[static_cast<std::uint32_t>(entry.id)] = entry.word;
  const std::string& pairs = t.rows[0].pairs;
  ASSERT_EQ(pairs.size(), 10u);
  for (std::size_t i = 0; i < pairs.size(); i += 5) {
    std::uint32_t id = 0;
    for (int b = 0; b < 4; ++b) id |= static_cast<std::uint32_t>(static_cast<unsigned char>(pairs[i + b])) << (8 * b);
    const double ratio = std::pow(2.0, static_cast<unsigned char>(pairs[i + 4]) / 8.0) /
                         static_cast<double>(WordBigramModel::kContextRowTotal);
    SCOPED_TRACE(words[id]);
    EXPECT_NEAR(std::log2(ratio), words[id] == "吧" ? 2.0 : -2.0, 1.0 / 16 + 1e-9);
  }
}

// The start marker's row sits beside the end marker's: each lists its own
// ratios as counts over its total, and a word of both keeps both.
TEST(ClauseEndsTest, TheStartMarkersRowHoldsItsRatiosBesideTheEnds) {
  WordBigramModel m;
  m.addRatio(mivela::LexiconSchema::kSentenceEndMarker, "吧", 4.0);
  m.addRatio(mivela::LexiconSchema::kSentenceStartMarker, "吧", 1.0 / 64);
  m.addRatio(mivela::LexiconSchema::kSentenceStartMarker, "但是", 2.0);
  const WordBigramTables t = builtWith(m, {{"吧", 5000}, {"但是", 9000}});
  std::map<std::uint32_t, std::string> words;
  for (const auto& entry : t.vocabulary) words[static_cast<std::uint32_t>(entry.id)] = entry.word;
  std::map<std::string, std::map<std::string, double>> log2Ratio;
  for (const auto& row : t.rows) {
    EXPECT_EQ(row.total, WordBigramModel::kContextRowTotal);
    for (std::size_t i = 0; i + 5 <= row.pairs.size(); i += 5) {
      std::uint32_t id = 0;
      for (int b = 0; b < 4; ++b) id |= static_cast<std::uint32_t>(static_cast<unsigned char>(row.pairs[i + b])) << (8 * b);
      log2Ratio[row.w1][words[id]] = static_cast<unsigned char>(row.pairs[i + 4]) / 8.0 -
                                     std::log2(static_cast<double>(WordBigramModel::kContextRowTotal));
    }
  }
  const std::string starts(mivela::LexiconSchema::kSentenceStartMarker);
  const std::string ends(mivela::LexiconSchema::kSentenceEndMarker);
  ASSERT_EQ(log2Ratio.size(), 2u);
  ASSERT_EQ(log2Ratio[starts].size(), 2u);
  EXPECT_NEAR(log2Ratio[starts]["吧"], -6.0, 1.0 / 16 + 1e-9);
  EXPECT_NEAR(log2Ratio[starts]["但是"], 1.0, 1.0 / 16 + 1e-9);
  ASSERT_EQ(log2Ratio[ends].size(), 1u);
  EXPECT_NEAR(log2Ratio[ends]["吧"], 2.0, 1.0 / 16 + 1e-9);
}

}  // namespace
}  // namespace mivela::data
