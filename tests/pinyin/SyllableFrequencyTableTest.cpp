/*
 * Checks the syllable counts and the scores derived from them. The rows are compared with known
 * first and last entries, tested for order, range and duplicates, and matched against the shipped
 * syllable list through its validator. The scores are then recomputed from the lookup table, using
 * the leading syllable of selected initials.
 */
#include "SyllableFrequencyTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "PinyinTestSupport.h"

namespace mivela {
namespace {

using ::testing::UnorderedElementsAreArray;

TEST(SyllableFrequencyTable, FixedRowsHoldAndTheListIsOrdered) {
  const auto rows = syllableFrequencyRows();
  ASSERT_EQ(rows.size(), 411u);
  const std::vector<std::pair<std::string, std::int64_t>> head{
      {"shi", 540018992}, {"yi", 400143198}, {"ji", 313219880}, {"zhi", 295742837}, {"de", 265328374}};
  const std::vector<std::pair<std::string, std::int64_t>> tail{
      {"kei", 3584}, {"cei", 2000}, {"nou", 1446}, {"ei", 1306}, {"den", 760}};
  // One index walks both lists, so head and tail must have the same length. With 411 rows and a
  // tail of 5, i = 0 compares row 406 and i = 4 the last row, 410.
  for (std::size_t i = 0; i < head.size(); ++i) {
    SCOPED_TRACE(head[i].first);
    EXPECT_EQ(rows[i].syllable, head[i].first);
    EXPECT_EQ(rows[i].count, head[i].second);
    EXPECT_EQ(rows[rows.size() - tail.size() + i].syllable, tail[i].first);
    EXPECT_EQ(rows[rows.size() - tail.size() + i].count, tail[i].second);
  }
  EXPECT_EQ(syllableFrequencyTable().at("xian"), 124293556);

  std::set<std::string_view> keys;
  std::set<std::string_view> oneLetter;
  const auto validator = test::shippedValidator();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(std::string(rows[i].syllable));
    // insert reports false for a key already in the set, which exposes a repeated syllable.
    EXPECT_TRUE(keys.insert(rows[i].syllable).second) << "duplicate";
    if (i > 0) {
      // Equal neighbouring counts are allowed; only a rise breaks the order.
      EXPECT_LE(rows[i].count, rows[i - 1].count);
    }
    EXPECT_GE(rows[i].count, 760);
    EXPECT_LE(rows[i].count, 540018992);
    EXPECT_TRUE(validator->isValid(rows[i].syllable)) << "not a listed syllable";
    EXPECT_EQ(rows[i].syllable.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos);
    if (rows[i].syllable.size() == 1) oneLetter.insert(rows[i].syllable);
  }
  EXPECT_EQ(oneLetter, (std::set<std::string_view>{"a", "e", "o"}));
  // u-diaeresis is written "v".
  for (const char* key : {"lv", "lve", "nv", "nve"}) EXPECT_TRUE(syllableFrequencyTable().contains(key)) << key;
  // The same size as the row list, so no row is lost in the lookup table.
  EXPECT_EQ(syllableFrequencyTable().size(), 411u);
}

TEST(SyllableFrequencyTable, LogScoresTakeTheMostFrequentSyllableOfEachInitial) {
  const auto& scores = syllableLogScores();
  std::vector<std::string> initials;
  for (const auto& [initial, score] : scores) initials.push_back(initial);
  // "ch", "sh" and "zh" are initials of their own, so "shi" scores under "sh" and not under "s".
  // The order of the map is not part of the check.
  EXPECT_THAT(initials, UnorderedElementsAreArray({"a", "b", "c", "ch", "d", "e", "f", "g", "h", "j", "k", "l", "m",
                                                   "n", "o", "p", "q", "r", "s", "sh", "t", "w", "x", "y", "z", "zh"}));
  const auto& table = syllableFrequencyTable();
  const std::vector<std::pair<std::string, std::string>> leaders{
      {"sh", "shi"}, {"zh", "zhi"}, {"b", "bu"}, {"a", "an"}, {"e", "er"}, {"o", "ou"}};
  for (const auto& [initial, syllable] : leaders) {
    SCOPED_TRACE(initial);
    // The score is the natural logarithm of the leader's count plus one, not of a sum over the
    // initial; for "shi" that is about 20.1.
    EXPECT_DOUBLE_EQ(scores.at(initial), std::log(static_cast<double>(table.at(syllable)) + 1.0));
  }
  EXPECT_DOUBLE_EQ(scores.at("sh"), std::log(540018992.0 + 1.0));
}

}  // namespace
}  // namespace mivela
