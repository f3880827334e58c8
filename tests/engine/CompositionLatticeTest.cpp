// The lattice search over pinyin units: which spans are looked up and under
// which keys, the beam with context scores, and the composed candidates.

#include "CompositionLattice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <cmath>

#include "CompositionTestSupport.h"

namespace mivela {
namespace {

using composition_test::FakeLexicon;
using composition_test::FakeScorer;
using composition_test::word;

ComposeUnit full(std::string text) {
  const auto length = static_cast<std::int64_t>(text.size());
  return ComposeUnit{std::move(text), true, length};
}
ComposeUnit abbr(std::string text) {
  const auto length = static_cast<std::int64_t>(text.size());
  return ComposeUnit{std::move(text), false, length};
}

bool contains(const std::vector<std::string>& reads, const std::string& read) {
  return std::find(reads.begin(), reads.end(), read) != reads.end();
}

class CompositionLatticeTest : public ::testing::Test {
 protected:
  std::vector<ComposeResult> compose(const std::vector<ComposeUnit>& units, int maxResults,
                                     std::string_view context = "") {
    return lattice.scoreComposition(units, maxResults, context, scorer.scorer());
  }

  // `got` is what a lattice without kept positions finds for `units`.
  void expectAsAFreshSearch(const std::vector<ComposeResult>& got, const std::vector<ComposeUnit>& units,
                            int maxResults, std::string_view context, const SentenceEndScorer& endScore = nullptr) {
    SpanWordCache freshCache;
    CompositionLattice fresh{lexicon.source(), freshCache};
    const auto expected = fresh.scoreComposition(units, maxResults, context, scorer.scorer(), nullptr, endScore);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].cand, expected[i].cand);
      EXPECT_DOUBLE_EQ(got[i].score, expected[i].score);
    }
  }

  FakeLexicon lexicon;
  FakeScorer scorer;
  SpanWordCache cache;
  CompositionLattice lattice{lexicon.source(), cache};
};

TEST_F(CompositionLatticeTest, LooksUpSpansUnderTheirKindAndKey) {
  const struct {
    const char* name;
    std::vector<ComposeUnit> units;
    std::vector<std::string> asked;
    std::vector<std::string> notAsked;
  } cases[] = {
      {"trailing abbreviation after a syllable",
       {full("zhong"), abbr("g")},
       {"glob:zhg|zhong g*", "pinyin:zhong", "abbr:g"},
       {}},
      {"abbreviation after a syllable inside the input",
       {full("zhong"), abbr("g"), full("ren")},
       {"pinyin:zhong", "abbr:g", "pinyin:ren", "glob:zhgr|zhong g* ren"},
       {"glob:zhg|zhong g*"}},
      {"abbreviation before a syllable", {abbr("n"), full("hao"), full("ma")}, {"glob:nh|n* hao", "glob:nhm|n* hao ma"}, {}},
      {"abbreviations only", {abbr("n"), abbr("h")}, {"abbr:n", "abbr:nh", "abbr:h"}, {}},
      {"syllables only", {full("ni"), full("hao")}, {"pinyin:ni", "pinyin:ni hao", "pinyin:hao"}, {}},
      {"ch and sh keep two letters", {full("chi"), full("shi"), abbr("f")}, {"glob:chshf|chi shi f*"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lexicon.reads.clear();
    cache.clear();
    lattice.resetSession();
    compose(c.units, 1);
    for (const auto& read : c.asked) EXPECT_TRUE(contains(lexicon.reads, read)) << read;
    for (const auto& read : c.notAsked) EXPECT_FALSE(contains(lexicon.reads, read)) << read;
  }
}

TEST_F(CompositionLatticeTest, SpansAreLookedUpOncePerKeyAndAtMostFiveUnitsLong) {
  std::vector<ComposeUnit> units(7, full("a"));
  compose(units, 1);
  EXPECT_TRUE(contains(lexicon.reads, "pinyin:a a a a a"));
  EXPECT_FALSE(contains(lexicon.reads, "pinyin:a a a a a a"));
  // Five distinct keys, each asked once however often it recurs.
  EXPECT_EQ(lexicon.reads.size(), 5u);
  EXPECT_EQ(cache.size(), 5u);
  compose(units, 1);
  EXPECT_EQ(lexicon.reads.size(), 5u);
}

TEST_F(CompositionLatticeTest, LaterSearchesReuseEarlierPositionsAndAgreeWithAFreshSearch) {
  lexicon.byPinyin["wo"] = {word("我", "wo", 500), word("窝", "wo", 20)};
  lexicon.byPinyin["ai"] = {word("爱", "ai", 300), word("艾", "ai", 30)};
  lexicon.byPinyin["wo ai"] = {word("我爱", "wo ai", 40)};
  lexicon.byPinyin["bei"] = {word("被", "bei", 200), word("北", "bei", 150)};
  lexicon.byPinyin["bei jing"] = {word("北京", "bei jing", 900)};
  lexicon.byPinyin["jing"] = {word("京", "jing", 50)};
  lexicon.byAbbrAndGlob["bj|bei j*"] = {word("北京", "bei jing", 900)};
  lexicon.byAbbr["j"] = {word("就", "jiu", 700)};
  scorer.bonus[{"我爱", "北京"}] = 1.5;
  std::vector<std::string> turns;
  auto source = lexicon.source();
  source.inOneTurn = [&](const std::function<void()>& reads) {
    turns.push_back("turn");
    reads();
  };
  CompositionLattice typing{source, cache};
  // The units as the keystrokes of "woaibeij" and "woaibeijing" leave them.
  const std::vector<std::vector<ComposeUnit>> keystrokes = {
      {full("wo")},
      {full("wo"), full("ai")},
      {full("wo"), full("ai"), full("bei")},
      {full("wo"), full("ai"), full("bei"), abbr("j")},
      {full("wo"), full("ai"), full("bei"), full("jing")},
  };
  for (const auto& units : keystrokes) {
    SCOPED_TRACE(units.size());
    turns.clear();
    const auto reused = typing.scoreComposition(units, 3, "说", scorer.scorer());
    EXPECT_LE(turns.size(), 1u) << "all spans of one search are read in one turn";
    expectAsAFreshSearch(reused, units, 3, "说");
  }
  EXPECT_EQ(typing.scoreComposition(keystrokes.back(), 1, "说", scorer.scorer()).front().cand.text, "我爱北京");

  // The same search again reads and scores nothing.
  lexicon.reads.clear();
  scorer.asked.clear();
  turns.clear();
  typing.scoreComposition(keystrokes.back(), 3, "说", scorer.scorer());
  EXPECT_TRUE(lexicon.reads.empty());
  EXPECT_TRUE(scorer.asked.empty());
  EXPECT_TRUE(turns.empty());
  // Another context searches afresh; a reset forgets the kept positions.
  typing.scoreComposition(keystrokes.back(), 3, "", scorer.scorer());
  EXPECT_FALSE(scorer.asked.empty());
  scorer.asked.clear();
  typing.resetSession();
  EXPECT_EQ(typing.memoSize(), 0u);
  typing.scoreComposition(keystrokes.back(), 3, "说", scorer.scorer());
  EXPECT_FALSE(scorer.asked.empty());
}

// The end score ranks the sentences at the input's end (决定吧 over the more
// frequent 决定把) and reaches the next keystroke's search only through its
// own end: the kept beams stay as a search without it leaves them.
TEST_F(CompositionLatticeTest, SentenceEndScoresRankTheEndWithoutReachingTheNextKeystroke) {
  lexicon.byPinyin["jue ding"] = {word("决定", "jue ding", 500)};
  lexicon.byPinyin["ba"] = {word("把", "ba", 1000), word("吧", "ba", 800)};
  lexicon.byPinyin["zhe"] = {word("这", "zhe", 900)};
  std::vector<std::string> ended;
  const SentenceEndScorer endScore = [&](std::string_view context, WordStarts wordStarts) {
    ended.push_back(std::string(context));
    // Only a word of its own ends the sentence.
    if ((wordStarts & 2) == 0) return 0.0;
    if (context.ends_with("吧")) return 2.0;
    return context.ends_with("把") ? -2.0 : 0.0;
  };
  const std::vector<ComposeUnit> typed = {full("jue"), full("ding"), full("ba")};
  EXPECT_EQ(lattice.scoreComposition(typed, 2, "", scorer.scorer()).front().cand.text, "决定把");
  lattice.resetSession();
  const auto atEnd = lattice.scoreComposition(typed, 2, "", scorer.scorer(), nullptr, endScore);
  ASSERT_EQ(atEnd.size(), 2u);
  EXPECT_EQ(atEnd[0].cand.text, "决定吧");
  EXPECT_EQ(atEnd[1].cand.text, "决定把");
  EXPECT_FALSE(ended.empty());

  const std::vector<ComposeUnit> longer = {full("jue"), full("ding"), full("ba"), full("zhe")};
  const auto continued = lattice.scoreComposition(longer, 3, "", scorer.scorer(), nullptr, endScore);
  expectAsAFreshSearch(continued, longer, 3, "", endScore);
  EXPECT_EQ(continued.front().cand.text, "决定把这");
}

TEST_F(CompositionLatticeTest, UnitCountsOutsideOneToFiftyLookNothingUp) {
  EXPECT_TRUE(compose({}, 3).empty());
  EXPECT_TRUE(compose(std::vector<ComposeUnit>(51, full("a")), 3).empty());
  EXPECT_TRUE(lexicon.reads.empty());

  lexicon.byPinyin["a"] = {word("啊", "a", 10)};
  const auto fifty = compose(std::vector<ComposeUnit>(50, full("a")), 1);
  ASSERT_EQ(fifty.size(), 1u);
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "啊";
  EXPECT_EQ(fifty.front().cand.text, expected);
}

TEST_F(CompositionLatticeTest, OneUnitGivesTheLexiconWordsThemselvesRankedByContext) {
  lexicon.byPinyin["shi"] = {word("是", "shi", 1000, 11), word("事", "shi", 900, 12), word("时", "shi", 800, 13)};
  scorer.bonus[{"为什么事", "时"}] = 2.0;
  auto results = compose({ComposeUnit{"shi", true, 3}}, 2, "问因为什么事");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].cand, (Candidate{.id = 13, .text = "时", .pinyin = "shi", .frequency = 800, .matchedLength = 3}));
  EXPECT_EQ(results[1].cand.id, 11);
  EXPECT_DOUBLE_EQ(results[0].score, CompositionLattice::wordScore(800) + 2.0);
  EXPECT_TRUE(results[0].trans.empty());
  // Only the last four characters of the context count.
  EXPECT_TRUE(contains(scorer.asked, "为什么事>时"));
}

TEST_F(CompositionLatticeTest, ComposesWordsIntoOneCandidateWithMeanFrequency) {
  lexicon.byPinyin["wo men"] = {word("我们", "wo men", 99)};
  lexicon.byPinyin["hao"] = {word("好", "hao", 9999)};
  const auto results =
      compose({ComposeUnit{"wo", true, 2}, ComposeUnit{"men", true, 4}, ComposeUnit{"hao", true, 3}}, 3);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].cand, (Candidate{.id = std::nullopt,
                                        .text = "我们好",
                                        .pinyin = "wo men hao",
                                        .frequency = 1000,
                                        .updatedAt = 0,
                                        .matchedLength = 9,
                                        .isEnglish = false}));
  EXPECT_DOUBLE_EQ(results[0].score, CompositionLattice::wordScore(99) + CompositionLattice::wordScore(9999));
}

TEST_F(CompositionLatticeTest, ContextScoresFollowTheSentenceSoFar) {
  lexicon.byPinyin["tian"] = {word("天", "tian", 100)};
  lexicon.byPinyin["qi"] = {word("起", "qi", 200), word("气", "qi", 150)};
  scorer.bonus[{"今天", "气"}] = 3.0;
  const auto results = compose({full("tian"), full("qi")}, 2, "今");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].cand.text, "天气");
  EXPECT_EQ(results[1].cand.text, "天起");
  EXPECT_TRUE(contains(scorer.asked, "今>天"));

  // Without a committed text the first word is not scored.
  scorer.asked.clear();
  compose({full("tian"), full("qi")}, 1, "");
  EXPECT_TRUE(std::none_of(scorer.asked.begin(), scorer.asked.end(), [](const std::string& q) { return q[0] == '>'; }));
  EXPECT_TRUE(contains(scorer.asked, "天>气"));
}

TEST_F(CompositionLatticeTest, KeepsABeamOfHypothesesInsideTheInputAndAtItsEnd) {
  for (int i = 0; i < 12; ++i) lexicon.byPinyin["a"].push_back(word("A" + std::to_string(i), "a", 100 - i));
  lexicon.byPinyin["b"] = {word("B", "b", 1)};
  const auto width = CompositionLattice::kHypothesesPerPosition;
  // Inside the input only the best of "a" carry on to "b".
  const auto throughA = compose({full("a"), full("b")}, 12);
  ASSERT_EQ(throughA.size(), width);
  EXPECT_EQ(throughA.front().cand.text, "A0B");
  EXPECT_EQ(throughA.back().cand.text, "A" + std::to_string(width - 1) + "B");
  // At the end of the input as many stay for the candidate list.
  lattice.resetSession();
  const auto endingInA = compose({full("a")}, 12);
  ASSERT_EQ(endingInA.size(), width);
  EXPECT_EQ(endingInA.back().cand.text, "A" + std::to_string(width - 1));
}

// A full beam: the five readings of "x" followed by "y" fill it with one
// ending (天天天天) but for the best of the other (日日日日), which "z" then
// favours. Typed keystroke by keystroke, each search continues from the
// positions the one before kept and must find what a fresh search finds.
TEST_F(CompositionLatticeTest, ContinuedSearchesKeepTheBeamsOfAFreshSearch) {
  const char* heads[] = {"甲", "乙", "丙", "丁", "戊"};
  static_assert(std::size(heads) + 1 == CompositionLattice::kHypothesesPerPosition);
  for (int i = 0; i < 5; ++i) lexicon.byPinyin["x"].push_back(word(heads[i], "x", 1000 - 10 * i));
  lexicon.byPinyin["y"] = {word("天天天天", "y", 1000), word("日日日日", "y", 10)};
  lexicon.byPinyin["z"] = {word("好", "z", 100)};
  scorer.bonus[{"日日日日", "好"}] = 10.0;
  const std::vector<std::vector<ComposeUnit>> keystrokes = {
      {full("x")}, {full("x"), full("y")}, {full("x"), full("y"), full("z")}};
  for (const auto& units : keystrokes) {
    SCOPED_TRACE(units.size());
    expectAsAFreshSearch(compose(units, 12), units, 12, "");
  }
  EXPECT_EQ(compose(keystrokes.back(), 1).front().cand.text, "甲日日日日好");
}

TEST_F(CompositionLatticeTest, InputNoChainCoversGivesNothing) {
  lexicon.byPinyin["ni"] = {word("你", "ni", 10)};
  // "hao ma" starts where no word ends.
  lexicon.byPinyin["hao ma"] = {word("好吗", "hao ma", 10)};
  EXPECT_TRUE(compose({full("ni"), full("xx"), full("hao"), full("ma")}, 3).empty());
}

// Names of the name model compete with the lexicon's words of their span.
TEST(CompositionLatticeNamesTest, NamesOfFullSyllablesComposeAsWords) {
  FakeLexicon lexicon;
  lexicon.byPinyin["zhang"] = {word("张", "zhang", 700000)};
  lexicon.byPinyin["wei"] = {word("为", "wei", 5000000)};
  lexicon.byPinyin["ming"] = {word("明", "ming", 330000)};
  lexicon.byPinyin["wei ming"] = {word("为名", "wei ming", 180000)};
  lexicon.byPinyin["wang"] = {word("王", "wang", 900000)};
  lexicon.byPinyin["guo"] = {word("国", "guo", 2000000)};
  lexicon.byPinyin["wang guo"] = {word("王国", "wang guo", 20)};
  lexicon.byAbbr["zh"] = {word("张", "zhang", 700000)};
  lexicon.byAbbr["wm"] = {word("为名", "wei ming", 180000)};
  lexicon.byPinyin["zhou"] = {word("周", "zhou", 600000)};
  lexicon.byPinyin["jie"] = {word("结", "jie", 900000)};
  lexicon.byPinyin["zhou jie"] = {word("周杰", "zhou jie", 16000)};
  lexicon.byPinyin["jin tian"] = {word("今天", "jin tian", 2000000)};
  const auto names = GivenNameModel::parse(R"({
    "surnames": {"zhang": {"张": -3.3}, "wang": {"王": -2.7}, "zhou": {"周": -3.9}},
    "single": {"guo": {"国": -4.0}, "jie": {"杰": -4.0, "洁": -5.0}},
    "first": {"wei": {"伟": -4.5}}, "second": {"ming": {"明": -3.3}},
    "prefixes": {}, "traditional": {"张": "張", "伟": "偉"}})");
  ASSERT_TRUE(names);
  FakeScorer scorer;
  SpanWordCache cache;
  CompositionLattice withNames{lexicon.source(), cache, nullptr, std::make_shared<const GivenNameModel>(*names)};
  SpanWordCache plainCache;
  CompositionLattice plain{lexicon.source(), plainCache};

  const std::vector<ComposeUnit> zhangWeiMing = {full("zhang"), full("wei"), full("ming")};
  const auto named = withNames.scoreComposition(zhangWeiMing, 3, "", scorer.scorer());
  ASSERT_FALSE(named.empty());
  EXPECT_EQ(named.front().cand.text, "张伟明");
  EXPECT_EQ(named.front().cand.pinyin, "zhang wei ming");
  EXPECT_FALSE(named.front().cand.id) << "a name is no lexicon row";
  const auto unnamed = plain.scoreComposition(zhangWeiMing, 1, "", scorer.scorer());
  ASSERT_FALSE(unnamed.empty());
  EXPECT_EQ(unnamed.front().cand.text, "张为名");

  // A source of traditional forms gets names in traditional forms.
  auto traditionalSource = lexicon.source();
  traditionalSource.isTraditional = [] { return true; };
  SpanWordCache traditionalCache;
  CompositionLattice traditional{traditionalSource, traditionalCache, nullptr,
                                 std::make_shared<const GivenNameModel>(*names)};
  const auto traditionalNamed = traditional.scoreComposition(zhangWeiMing, 1, "", scorer.scorer());
  ASSERT_FALSE(traditionalNamed.empty());
  EXPECT_EQ(traditionalNamed.front().cand.text, "張偉明");

  // Abbreviations spell no names.
  const std::vector<ComposeUnit> abbreviated = {abbr("zh"), abbr("w"), abbr("m")};
  for (const auto& result : withNames.scoreComposition(abbreviated, 9, "", scorer.scorer())) {
    EXPECT_NE(result.cand.text, "张伟明");
  }

  // A name the lexicon holds as a rare word lifts that word, with its
  // lexicon row, above the split into two words.
  const std::vector<ComposeUnit> wangGuo = {full("wang"), full("guo")};
  const auto lifted = withNames.scoreComposition(wangGuo, 1, "", scorer.scorer());
  ASSERT_FALSE(lifted.empty());
  EXPECT_EQ(lifted.front().cand.text, "王国");
  EXPECT_TRUE(lifted.front().cand.id);
  const auto split = plain.scoreComposition(wangGuo, 1, "", scorer.scorer());
  ASSERT_FALSE(split.empty());
  EXPECT_EQ(split.front().cand.text, "王国");
  EXPECT_FALSE(split.front().cand.id) << "without names the two words win";

  // A lexicon word that is also a common name takes the bonus of a name
  // before 今天, as the rarer name of its sound does.
  const auto zhouJie = withNames.scoreComposition({full("zhou"), full("jie"), full("jin"), full("tian")}, 2, "",
                                                  scorer.scorer());
  ASSERT_EQ(zhouJie.size(), 2u);
  EXPECT_EQ(zhouJie[0].cand.text, "周杰今天");
  EXPECT_EQ(zhouJie[1].cand.text, "周洁今天");
}

// A name is no word of the pair tables: the word after it reads the context
// of a person, a name at the start of the text is cued by the start once a
// following word confirms it, and a sentence ending with a name takes no
// sentence-end evidence.
TEST(CompositionLatticeNamesTest, WhatFollowsANameReadsAsWhatFollowsAPerson) {
  FakeLexicon lexicon;
  lexicon.byPinyin["li"] = {word("里", "li", 900000)};
  lexicon.byPinyin["na"] = {word("那", "na", 900000)};
  lexicon.byPinyin["shi"] = {word("是", "shi", 5000000)};
  const auto names = GivenNameModel::parse(R"({
    "surnames": {"li": {"李": -3.0}}, "single": {"na": {"娜": -4.0}},
    "first": {}, "second": {}, "prefixes": {}})");
  ASSERT_TRUE(names);
  FakeScorer scorer;
  scorer.bonus[{"里那", "是"}] = 2.0;
  scorer.bonus[{std::string(CompositionLattice::kPersonInContext), "是"}] = 3.0;
  scorer.bonus[{"好" + std::string(CompositionLattice::kPersonInContext), "是"}] = 3.0;
  SpanWordCache cache;
  CompositionLattice lattice{lexicon.source(), cache, nullptr, std::make_shared<const GivenNameModel>(*names)};
  const auto scoreOf = [&](const std::vector<ComposeUnit>& units, std::string_view context, const std::string& text,
                           const SentenceEndScorer& endScore = nullptr) {
    lattice.resetSession();
    for (const auto& result : lattice.scoreComposition(units, 9, context, scorer.scorer(), nullptr, endScore)) {
      if (result.cand.text == text) return result.score;
    }
    ADD_FAILURE() << text << " is not among the sentences";
    return 0.0;
  };
  const std::vector<ComposeUnit> liNaShi = {full("li"), full("na"), full("shi")};
  const auto sentences = lattice.scoreComposition(liNaShi, 1, "", scorer.scorer());
  ASSERT_FALSE(sentences.empty());
  EXPECT_EQ(sentences.front().cand.text, "李娜是");
  EXPECT_TRUE(contains(scorer.asked, std::string(CompositionLattice::kPersonInContext) + ">是"));
  EXPECT_FALSE(contains(scorer.asked, "李娜>是")) << "the name's characters are no context";

  const double is = CompositionLattice::wordScore(5000000) + 3.0;
  const std::vector<ComposeUnit> liNa = {full("li"), full("na")};
  EXPECT_NEAR(scoreOf(liNaShi, "", "李娜是") - scoreOf(liNa, "", "李娜"), is + 2 * CompositionLattice::kNameCueBonus,
              1e-9);
  EXPECT_NEAR(scoreOf(liNaShi, "好", "李娜是") - scoreOf(liNa, "好", "李娜"), is + CompositionLattice::kNameCueBonus,
              1e-9)
      << "after text the start is no cue";

  const SentenceEndScorer endsBadly = [](std::string_view, WordStarts) { return -2.0; };
  EXPECT_DOUBLE_EQ(scoreOf(liNa, "", "李娜", endsBadly), scoreOf(liNa, "", "李娜"));
  EXPECT_LT(scoreOf(liNa, "", "里那", endsBadly), scoreOf(liNa, "", "里那"));
}

}  // namespace
}  // namespace mivela
