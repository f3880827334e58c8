#include "SentenceStarts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivela::data {
namespace {

// Ratios near 1 (the back-off of words the model lists after no bound),
// raises below kLowestRaise and ratios of 0 or less say nothing; the others
// are kept in their order.
TEST(SentenceStartsTest, KeepsTheRatiosThatMoveAWordsScore) {
  const std::vector<ClauseEnds::Association> ratios = {
      {"但是", 8.5}, {"新", 1.01}, {"的", 0.0009}, {"略多", 1.1}, {"略少", 0.85}, {"为", 1.38},
      {"在", 2.0},   {"请", 4.2},  {"无效", 0.0},  {"负", -1.0}};
  std::vector<std::string> kept;
  for (const auto& a : SentenceStarts::kept(ratios)) kept.push_back(a.word);
  EXPECT_EQ(kept, (std::vector<std::string>{"但是", "的", "略少", "在", "请"}));
}

}  // namespace
}  // namespace mivela::data
