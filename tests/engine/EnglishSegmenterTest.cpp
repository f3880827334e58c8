#include "mivela/engine/EnglishSegmenter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "lexicon/PinyinRepositoryHarness.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/platform/UserDefaults.h"
#include "support/BuildLocations.h"
#include "support/CandidateTexts.h"

namespace mivela {
namespace {

using test::textsOf;

// (text, frequency, matched length)
using Row = std::tuple<std::string, std::int64_t, std::int64_t>;

std::vector<Row> rowsOf(const std::vector<Candidate>& candidates) {
  std::vector<Row> rows;
  for (const auto& c : candidates) rows.emplace_back(c.text, c.frequency, c.matchedLength);
  return rows;
}

using Texts = std::vector<std::string>;

// A small English lexicon with capitals, weak two-letter entries, a word
// reachable only by a letter swap and a prefix index for completions.
class EnglishSegmenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [word, frequency] : std::vector<std::pair<std::string, std::int64_t>>{
             {"I", 1000000},   {"a", 900000},   {"love", 200000}, {"you", 900000}, {"the", 2000000},
             {"London", 50000}, {"sun", 100000}, {"set", 200000},  {"sunset", 80000}, {"xo", 50000},
             {"don", 40000},   {"b", 90000},    {"ok", 3000},     {"lo", 3000},     {"go", 3000},
             {"know", 300000}}) {
      ids_[word] = harness_.fixture.addEnglish({.word = word, .frequency = frequency});
    }
    harness_.fixture.addPrefixIndex("yo", "M:" + std::to_string(ids_["you"]));
    harness_.fixture.addPrefixIndex("t", "M:" + std::to_string(ids_["the"]));
    harness_.fixture.addPrefixIndex("lov", "M:" + std::to_string(ids_["love"]));
    repository_ = harness_.makeRepository();
    repository_->openDatabase(false);
  }

  std::vector<Candidate> segment(std::string_view input) { return segmenter_.segment(input, *repository_); }

  test::PinyinRepositoryHarness harness_;
  std::map<std::string, std::int64_t> ids_;
  std::unique_ptr<PinyinRepository> repository_;
  std::shared_ptr<EnglishSegmenterFlags> flags_ = std::make_shared<EnglishSegmenterFlags>();
  EnglishSegmenter segmenter_{flags_};
};

TEST_F(EnglishSegmenterTest, SplitsRunTogetherWordsAndOffersTheRunItself) {
  const auto candidates = segment("iloveyou");
  EXPECT_EQ(rowsOf(candidates), (std::vector<Row>{{"i love you", 200000, 8}, {"iloveyou", 0, 8}}));
  for (const auto& c : candidates) {
    EXPECT_TRUE(c.isEnglish);
    EXPECT_FALSE(c.id.has_value());
    EXPECT_EQ(c.pinyin, c.text);
    EXPECT_EQ(c.updatedAt, 0);
  }
}

TEST_F(EnglishSegmenterTest, AWordWrittenWhileTheTextGrowsIsSeen) {
  // Answers kept while the text grows or shrinks must not hide a word
  // written meanwhile, by another connection (a sync, the settings program)
  // or by this one (learning).
  segment("blor");
  EXPECT_EQ(rowsOf(segment("blorp")), (std::vector<Row>{{"blorp", 0, 5}}));
  harness_.fixture.addEnglish({.word = "blorp", .frequency = 5000});
  EXPECT_EQ(rowsOf(segment("blorp")).front(), (Row{"blorp", 5000, 5}));

  EXPECT_EQ(rowsOf(segment("blorpy")), (std::vector<Row>{{"blorp y", 0, 6}, {"blorpy", 0, 6}}));
  ASSERT_GT(repository_->insertEnglishWord("blorpy"), 0);
  EXPECT_EQ(textsOf(segment("blorpy")).front(), "blorpy");

  // The end of a composition forgets them as well.
  segmenter_.forgetAnswers();
  EXPECT_EQ(textsOf(segment("blorpy")).front(), "blorpy");
}

TEST_F(EnglishSegmenterTest, WholeRunRoadCases) {
  struct Case {
    std::string input;
    Texts expected;
  };
  for (const auto& [input, expected] : std::vector<Case>{
           // Capitals of the lexicon and of the input never reach the candidates.
           {"ILoveLondon", {"i love london", "ilovelondon"}},
           // Nothing known: the fallback, not repeated as the unsplit run.
           {"xqz", {"xqz"}},
           // A single word: the run equals the split.
           {"love", {"love"}},
           // Two swapped letters inside a word.
           {"teh", {"the", "teh"}},
           {"iloevyou", {"i love you", "iloevyou"}},
           // An unfinished last word is completed from the prefix index.
           {"iloveyo", {"i love you", "iloveyo"}},
           // A further split is kept while all its words are plausible...
           {"sunset", {"sunset", "sun set"}},
           // ...and dropped for a short word outside the two sets ("xo").
           {"sunsetxo", {"sunset xo", "sunsetxo"}},
           // One-letter words other than a and i never split: "b" is no word.
           {"bok", {"bok"}},
           {"", {}},
           {"  |'\u2019 ", {}},
       }) {
    SCOPED_TRACE(input);
    EXPECT_EQ(textsOf(segment(input)), expected);
  }
}

TEST_F(EnglishSegmenterTest, SeparatedInputGivesPartsSplitAndFirstPart) {
  struct Case {
    std::string input;
    std::vector<Row> expected;
  };
  for (const auto& [input, expected] : std::vector<Case>{
           // The unfinished "t" completes to "the" in the split; the parts
           // themselves read as the contraction.
           {"don't", {{"don't", 100, 4}, {"don the", 99, 4}, {"don", 98, 3}}},
           // Ending with a separator: the last part is finished, no completion.
           {"don't'", {{"don't", 100, 4}, {"don", 98, 3}}},
           {"i\u2019lov", {{"i lov", 100, 4}, {"i love", 99, 4}, {"i", 98, 1}}},
           {"i|lov|", {{"i lov", 100, 4}, {"i", 98, 1}}},
           // Each part is split on its own; blanks inside parts are dropped.
           {"ilove'you k now", {{"ilove youknow", 100, 12}, {"i love you know", 99, 12}, {"ilove", 98, 5}}},
       }) {
    SCOPED_TRACE(input);
    EXPECT_EQ(rowsOf(segment(input)), expected);
  }
}

TEST_F(EnglishSegmenterTest, ShortWordRulesOfTheSearch) {
  struct Case {
    std::string text;
    bool exact;
  };
  // "a" and "i" are words; other single letters are not; two-letter words
  // stored with the weak frequency count only when allowlisted ("ok"), even
  // when they are common ("go").
  for (const auto& [text, exact] : std::vector<Case>{
           {"a", true}, {"i", true}, {"b", false}, {"ok", true}, {"lo", false}, {"go", false}, {"xo", true}}) {
    SCOPED_TRACE(text);
    const auto paths = segmenter_.searchPaths(text, *repository_, false, 15);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].isExact, exact);
    if (!exact) {
      EXPECT_EQ(paths[0], (EnglishSegmenter::Path{.tokens = {text}, .parts = 1, .frequency = 0, .isExact = false,
                                                  .score = -3.0 * static_cast<double>(text.size()) - 24}));
    }
  }
}

TEST_F(EnglishSegmenterTest, SearchScoresWordsByLogFrequency) {
  const auto paths = segmenter_.searchPaths("sunset", *repository_, false, 15);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].tokens, Texts{"sunset"});
  EXPECT_DOUBLE_EQ(paths[0].score, std::log(80001.0) - 24);
  EXPECT_EQ(paths[1].tokens, (Texts{"sun", "set"}));
  EXPECT_EQ(paths[1].parts, 2);
  EXPECT_EQ(paths[1].frequency, 100000);
  EXPECT_DOUBLE_EQ(paths[1].score, std::log(100001.0) + std::log(200001.0) - 48);

  const auto swapped = segmenter_.searchPaths("teh", *repository_, false, 15);
  ASSERT_FALSE(swapped.empty());
  EXPECT_EQ(swapped[0].tokens, Texts{"the"});
  EXPECT_DOUBLE_EQ(swapped[0].score, std::log(2000001.0) - 30);

  const auto completed = segmenter_.searchPaths("yo", *repository_, true, 15);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_FALSE(completed[0].isExact);
  EXPECT_DOUBLE_EQ(completed[0].score, std::log(900001.0) - 28);
}

TEST_F(EnglishSegmenterTest, SecondaryWordListJoinsTheSearchOnlyWhenEnabled) {
  harness_.fixture.addSubEnglish(1, "zork");
  EXPECT_FALSE(segmenter_.searchPaths("zork", *repository_, false, 1).at(0).isExact);
  segmenter_.setSecondaryEnglishLookupEnabled(true);
  segment("");  // a new segmentation forgets the memo
  const auto paths = segmenter_.searchPaths("zork", *repository_, false, 1);
  EXPECT_EQ(paths.at(0), (EnglishSegmenter::Path{.tokens = {"zork"}, .parts = 1, .frequency = 0, .isExact = true,
                                                 .score = -24}));
  // The plausibility test of further splits stays with the main table.
  EXPECT_FALSE(segmenter_.isInDictionary("zork", *repository_));
}


TEST_F(EnglishSegmenterTest, TypingLetterByLetterGivesWhatAFreshSegmenterGives) {
  // The prefix index lists every prefix of every shipped word, as the
  // shipped lexicon does; "zork", added later by the user, has no rows.
  std::map<std::string, std::string> rows;
  for (const auto& [word, id] : ids_) {
    std::string lower;
    for (const char c : word) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (std::size_t n = 1; n <= lower.size(); ++n) {
      auto& list = rows[lower.substr(0, n)];
      list += (list.empty() ? "M:" : ",M:") + std::to_string(id);
    }
  }
  for (const auto& [prefix, topIds] : rows) harness_.fixture.addPrefixIndex(prefix, topIds);
  harness_.fixture.addEnglish({.word = "zork", .frequency = 70000});
  harness_.fixture.addSubEnglish(1, "knowhow");

  for (const bool secondary : {false, true}) {
    segmenter_.setSecondaryEnglishLookupEnabled(secondary);
    for (const std::string input : {"iloveyouzork", "thesunsetteh", "ilondonlovz", "knowhowzorkthe"}) {
      for (std::size_t n = 1; n <= input.size(); ++n) {
        const auto typed = input.substr(0, n);
        SCOPED_TRACE(typed + (secondary ? " with the secondary list" : ""));
        EnglishSegmenter fresh{flags_};
        EXPECT_EQ(rowsOf(segment(typed)), rowsOf(fresh.segment(typed, *repository_)));
      }
    }
  }
  // The user's word is found through prefixes the index does not list,
  // also when typed with two letters swapped.
  EXPECT_EQ(textsOf(segment("lovezork")).front(), "love zork");
  EXPECT_EQ(textsOf(segment("lovezrok")).front(), "love zork");
  EXPECT_EQ(textsOf(segment("ilovezokr")).front(), "i love zork");
}

TEST_F(EnglishSegmenterTest, KeysThatDoNotExtendTheRunGiveWhatAFreshSegmenterGives) {
  // The search keeps its work while the run grows; every other change of
  // the typed text, of the switches or of the lexicon must not reuse it.
  struct Step {
    std::string typed;
    bool secondary = false;
    std::string learnt = {};
  };
  harness_.fixture.addSubEnglish(1, "lovesun");
  for (const auto& [typed, secondary, learnt] : std::vector<Step>{
           {"ilove"}, {"iloveyo"}, {"iloveyou"},
           {"ilovey"},              // a key taken back
           {"ilovexyou"},           // a letter put in the middle
           {"sunsetlo"}, {"sunsetlove"},
           {"sunset'lo"}, {"sunset'love"},  // separated pieces in between
           {"sunsetlovesun"}, {"sunsetlovesun", true}, {"sunsetlovesunteh", true},
           {"sunsetlovesuntehx"},   // the secondary list switched off again
           // Words learnt while the run grows, among the letters already split.
           {"blorpthe"}, {"blorpthes", false, "blorp"}, {"blorpthesun"},
           {"blorpthesunlovx"}, {"blorpthesunlovxy", false, "lovx"}, {"thelondonblorp"}}) {
    SCOPED_TRACE(typed);
    segmenter_.setSecondaryEnglishLookupEnabled(secondary);
    if (!learnt.empty()) {
      ASSERT_GT(repository_->insertEnglishWord(learnt), 0);
    }
    EnglishSegmenter fresh{flags_};
    const auto expected = rowsOf(fresh.segment(typed, *repository_));
    EXPECT_EQ(rowsOf(segment(typed)), expected);
    EXPECT_EQ(segmenter_.searchPaths(typed, *repository_, true, 15), fresh.searchPaths(typed, *repository_, true, 15));
  }
}

TEST(EnglishSegmenterPaths, InsertKeepsFifteenBestAndOneCopyOfEachSplit) {
  const auto path = [](std::string word, double score) {
    return EnglishSegmenter::Path{.tokens = {std::move(word)}, .parts = 1, .frequency = 1, .isExact = true,
                                  .score = score};
  };
  std::vector<EnglishSegmenter::Path> list;
  for (int i = 0; i < 16; ++i) EnglishSegmenter::insertPath(path("w" + std::to_string(i), -i), list);
  ASSERT_EQ(list.size(), 15u);
  EXPECT_EQ(list.back().tokens, Texts{"w14"});

  EnglishSegmenter::insertPath(path("late", -14), list);  // no better than the last
  EXPECT_EQ(list.back().tokens, Texts{"w14"});
  EnglishSegmenter::insertPath(path("w3", -10), list);  // a worse copy
  EXPECT_EQ(list[3].tokens, Texts{"w3"});
  EnglishSegmenter::insertPath(path("w3", 5), list);  // a better copy replaces it
  EXPECT_EQ(list[0].tokens, Texts{"w3"});
  EXPECT_EQ(list.size(), 15u);
  EnglishSegmenter::insertPath(path("tie", -1), list);  // after the equal score
  EXPECT_EQ(list[2].tokens, Texts{"w1"});
  EXPECT_EQ(list[3].tokens, Texts{"tie"});
}

TEST(EnglishSegmenterPaths, JoinWordsReattachesContractions) {
  struct Case {
    Texts words;
    std::string expected;
  };
  for (const auto& [words, expected] : std::vector<Case>{
           {{"I", "don", "t", "know"}, "i don't know"},
           {{"we", "re", "here"}, "we're here"},
           {{"it", "s", "s"}, "it's s"},
           {{"t"}, "t"},
           {{"New York", " is"}, "new york is"},
           {{}, ""},
           {{" ", ""}, ""},
       }) {
    EXPECT_EQ(EnglishSegmenter::joinWords(words), expected);
  }
}

TEST_F(EnglishSegmenterTest, DictionaryCacheEmptiesPastTwoThousandWords) {
  EXPECT_TRUE(segmenter_.isInDictionary("love", *repository_));
  EXPECT_FALSE(segmenter_.isInDictionary("lov", *repository_));
  for (int i = 0; segmenter_.inDictCacheSize() <= EnglishSegmenter::kInDictCacheLimit; ++i) {
    segmenter_.isInDictionary("w" + std::to_string(i), *repository_);
  }
  EXPECT_EQ(segmenter_.inDictCacheSize(), EnglishSegmenter::kInDictCacheLimit + 1);
  segmenter_.isInDictionary("another", *repository_);
  EXPECT_EQ(segmenter_.inDictCacheSize(), 1u);
  EXPECT_TRUE(segmenter_.isInDictionary("love", *repository_));
}

TEST(EnglishSegmenterFlagsLoad, ReadsStoredSwitchesWithTheirDefaults) {
  const auto defaults = UserDefaults::inMemory();
  EnglishSegmenterFlags flags;
  flags.setAutoCapitalizationEnabled(false);
  flags.setSecondaryEnglishLookupEnabled(true);
  EnglishSegmenter::loadFlags(*defaults, flags);
  EXPECT_TRUE(flags.isAutoCapitalizationEnabled());
  EXPECT_FALSE(flags.isSecondaryEnglishLookupEnabled());

  ASSERT_TRUE(defaults->set(KeyboardSettingsKeys::isEnglishAutoCapitalizationEnabled, PropertyValue(false)));
  ASSERT_TRUE(defaults->set(KeyboardSettingsKeys::isSecondaryEnglishLookupEnabled, PropertyValue(true)));
  EnglishSegmenter::loadFlags(*defaults, flags);
  EXPECT_FALSE(flags.isAutoCapitalizationEnabled());
  EXPECT_TRUE(flags.isSecondaryEnglishLookupEnabled());
}

}  // namespace
}  // namespace mivela

namespace mivela {
namespace {

// The generated lexicon of the build, copied so that nothing writes to it.
TEST(EnglishSegmenterShippedLexicon, SplitsEverydayEnglish) {
  const std::filesystem::path shipped =
      std::filesystem::path(MIVELA_BUILD_BUNDLE) /
      "Contents/Library/Input Methods/MivelaKeyboardMacOs.app/Contents/Resources/keyboard.db";
  ASSERT_TRUE(std::filesystem::exists(shipped)) << "no generated lexicon at " << shipped;
  test::TempDir dir;
  std::filesystem::copy_file(shipped, dir / "keyboard.db");
  PinyinRepository repository(PinyinRepositoryOptions{
      .databasePath = [path = (dir / "keyboard.db").string()](bool) {
        return ResolvedDatabasePath{.path = path, .copied = false};
      },
      .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
      .connectInBackground = false,
  });
  ASSERT_TRUE(repository.openDatabase(false));
  EnglishSegmenter segmenter(std::make_shared<EnglishSegmenterFlags>());
  for (const auto& [typed, first] : std::vector<std::pair<std::string, std::string>>{
           {"iloveyou", "i love you"},
           {"thankyouverymuch", "thank you very much"},
           {"howareyou", "how are you"},
           {"goodmorning", "good morning"},
           {"iloevyou", "i love you"},
           {"don't", "don't"},
       }) {
    const auto candidates = segmenter.segment(typed, repository);
    ASSERT_FALSE(candidates.empty()) << typed;
    EXPECT_EQ(candidates[0].text, first) << typed;
  }
}

}  // namespace
}  // namespace mivela
