#include "TranslationPairs.h"

#include <gtest/gtest.h>

namespace mivela::data {
namespace {

TEST(TranslationPairsTest, RanksChineseWordsByFrequencyAndGlossPosition) {
  TranslationPairs pairs(TranslationPairs::Limits{.englishPerChinese = 2, .chinesePerEnglish = 2, .meaningWords = 2});
  const std::int64_t hello = 1;
  const std::int64_t hi = 2;
  const std::int64_t feed = 3;
  pairs.addEntry(10, 1000, "你好", {hello, hi});
  pairs.addEntry(11, 3000, "喂", {feed, hello});  // second gloss: 3000 / 4 = 750
  pairs.addEntry(12, 500, "您好", {hello});
  pairs.addEntry(13, 100000, "嗨", {hi, feed, hello});  // third gloss beyond the limit
  pairs.addEntry(10, 1000, "你好", {hello});             // a repeat adds nothing

  std::vector<std::pair<std::int64_t, std::int64_t>> got;
  for (const TranslationPair& p : pairs.pairs()) got.emplace_back(p.enId, p.cnId);
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected{
      {hello, 10}, {hello, 11},  // 1000 and 750; 您好's 500 is beyond the two kept
      {hi, 13}, {hi, 10},        // 100000 first
      {feed, 13}, {feed, 11},    // 100000 / 4 before 3000
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(pairs.meanings().at(hello), "你好；喂");
  EXPECT_EQ(pairs.meanings().at(hi), "嗨；你好");
}

}  // namespace
}  // namespace mivela::data
