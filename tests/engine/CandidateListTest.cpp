#include "mivela/engine/CandidateList.h"

#include <gtest/gtest.h>

#include "QueryServiceTestSupport.h"

namespace mivela {
namespace {

using query_test::textsOf;
using query_test::word;

TEST(CandidateListTest, TranslationsFollowTheirCandidates) {
  CandidateList list({word("a"), word("b"), word("c")}, {{"A"}});
  ASSERT_EQ(list.translations().size(), 3u);  // missing lists are empty

  list.insert(99, word("end"), {"END"});  // clamped to the end
  list.insert(0, word("front"), {"FRONT"});
  list.erase(2);                           // "b"
  list.reorder({3, 0, 2, 1});
  list.erase(99);                          // out of range: nothing

  EXPECT_EQ(textsOf(list), (std::vector<std::string>{"end", "front", "c", "a"}));
  EXPECT_EQ(list.translations(), (TranslationLists{{"END"}, {"FRONT"}, {}, {"A"}}));
  EXPECT_TRUE(list.containsText("c"));
  EXPECT_FALSE(list.containsText("b"));

  auto [candidates, translations] = std::move(list).release();
  EXPECT_EQ(candidates.size(), translations.size());
  EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): release leaves it empty
}

}  // namespace
}  // namespace mivela
