/*
 * Checks shape-code input: how typed letters are cut into codes, and which words a code finds. The
 * split is a static function tested without a database, while the lookups run on a small set of
 * codes from one to five letters, all beginning with g. A lookup matches exactly, completes a
 * short code or treats z as a wildcard, and the fixture's lengths and frequencies make each of
 * these orders visible.
 */
#include <gtest/gtest.h>

#include "PinyinRepositoryHarness.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "support/CandidateTexts.h"

namespace mivela {
namespace {

using test::textsOf;

using Texts = std::vector<std::string>;

TEST(PinyinRepositoryShapeCodesSplitTest, CutsFourLetterCodesFromTheFront) {
  struct Case {
    std::string typed;
    WubiInputSplit split;
  };
  // A code is cut off only when more letters follow it, so the rest keeps one to four letters
  // unless the input is empty. Eight letters give one code and a rest of four; the ninth letter
  // completes the second code.
  const std::vector<Case> cases = {
      {"", {{}, ""}},
      {"abcd", {{}, "abcd"}},
      {"abcde", {{"abcd"}, "e"}},
      {"abcdefgh", {{"abcd"}, "efgh"}},
      {"abcdefghi", {{"abcd", "efgh"}, "i"}},
      {"abcdefghijkl", {{"abcd", "efgh"}, "ijkl"}},
      {"Ab1 cD e", {{"abcd"}, "e"}},  // letters only, lower-cased
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(PinyinRepository::splitWubiInput(c.typed), c.split);
  }
}

class PinyinRepositoryShapeCodesTest : public ::testing::Test {
 protected:
  // Frequencies do not rise with code length, so an order by length can be told from an order by
  // frequency.
  void SetUp() override {
    auto& f = harness_.fixture;
    f.addWubi("地", "g", 70);
    tian_ = f.addWubi("天", "gg", 80);
    f.addWubi("夫", "gg", 20);
    f.addWubi("开", "gh", 60);
    f.addWubi("丰", "ggg", 30);
    f.addWubi("天", "ggk", 5);  // the same word under a longer code
    f.addWubi("王", "gggg", 100);
    f.addWubi("一", "ggll", 90);
    f.addWubi("五", "ggll", 50);
    f.addWubi("甲", "gglla", 40);
    repository_ = harness_.makeRepository();
  }

  test::PinyinRepositoryHarness harness_;
  std::unique_ptr<PinyinRepository> repository_;
  std::int64_t tian_ = 0;
};

// A four-letter code is complete: "gglla" begins with "ggll" but is not offered. Equal codes are
// ordered by frequency, 90 before 50.
TEST_F(PinyinRepositoryShapeCodesTest, FullCodesMatchOnlyExactly) {
  EXPECT_EQ(textsOf(repository_->lookupWubi("ggll", 60)), (Texts{"一", "五"}));
  EXPECT_EQ(textsOf(repository_->lookupWubi("ggll", 1)), Texts{"一"});
}

TEST_F(PinyinRepositoryShapeCodesTest, ShortCodesCompleteShortestFirstWithoutRepeats) {
  // The two exact matches lead, then longer codes follow by length and, within a length, by
  // frequency. The second row of the first word, under "ggk", is dropped as a repeat.
  const auto found = repository_->lookupWubi("gg", 60);
  EXPECT_EQ(textsOf(found), (Texts{"天", "夫", "丰", "王", "一", "五", "甲"}));
  EXPECT_EQ(found[0], (Candidate{.id = tian_, .text = "天", .pinyin = "gg", .frequency = 80, .matchedLength = 2}));
  // The matched length is that of the row's own code, here "gglla", not of the two letters typed.
  EXPECT_EQ(found[6].matchedLength, 5);
  EXPECT_EQ(textsOf(repository_->lookupWubi("GG", 60)), textsOf(found));

  // The completion's limit counts rows, and the exact rows come back first
  // among them: repeats leave the list short.
  EXPECT_EQ(textsOf(repository_->lookupWubi("gg", 4)), (Texts{"天", "夫"}));
}

TEST_F(PinyinRepositoryShapeCodesTest, ZStandsForAnyOneLetter) {
  // gz is g?* (shortest first), gzzz is g??? (exactly four letters).
  EXPECT_EQ(textsOf(repository_->lookupWubi("gz", 60)), (Texts{"天", "开", "夫", "丰", "王", "一", "五", "甲"}));
  // With four positions the length is fixed, so neither "ggg" nor "gglla" appears.
  EXPECT_EQ(textsOf(repository_->lookupWubi("gzzz", 60)), (Texts{"王", "一", "五"}));
  EXPECT_EQ(textsOf(repository_->lookupWubi("zzzzz", 60)), Texts{"甲"});
}

TEST_F(PinyinRepositoryShapeCodesTest, OtherPatternCharactersMatchOnlyThemselves) {
  // The underscore and percent sign are LIKE wildcards, while the star and brackets belong to
  // GLOB. None of them may widen the match.
  EXPECT_TRUE(repository_->lookupWubi("g_", 60).empty());
  EXPECT_TRUE(repository_->lookupWubi("g%", 60).empty());
  EXPECT_TRUE(repository_->lookupWubi("z*", 60).empty());
  EXPECT_TRUE(repository_->lookupWubi("g[a-z]", 60).empty());
  // With a code that really contains a star, the same query succeeds: z stands for the g and the
  // star matches itself.
  harness_.fixture.addWubi("星", "g*", 1);
  EXPECT_EQ(textsOf(repository_->lookupWubi("z*", 60)), Texts{"星"});
}

TEST_F(PinyinRepositoryShapeCodesTest, EmptyCodeOrLimitFindsNothing) {
  EXPECT_TRUE(repository_->lookupWubi("", 60).empty());
  EXPECT_TRUE(repository_->lookupWubi("gg", 0).empty());
  // SQLite takes a negative LIMIT as no limit, so the empty result has to be ensured separately.
  EXPECT_TRUE(repository_->lookupWubi("gz", -1).empty());
}

}  // namespace
}  // namespace mivela
