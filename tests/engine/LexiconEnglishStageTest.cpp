/*
 * Checks how lexicon English joins a list of Chinese candidates: which words count as really
 * typed, where they are inserted, and when and where split English text is added. A fixture fills
 * a small lexicon, opens a repository over it and builds the stage on that repository. Tests steer
 * the stage through the service switches, the stored defaults and the intent, which reach it in a
 * context built per call. The stage edits the candidate list it is handed, so the tests compare
 * that list afterwards, along with the translation lists that must stay parallel to it.
 */
#include "LexiconEnglishStage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lexicon/PinyinRepositoryHarness.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/engine/EnglishSegmenter.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/platform/UserDefaults.h"
#include "support/CandidateTexts.h"

namespace mivela {
namespace {

using test::textsOf;

using Texts = std::vector<std::string>;

// Leaves the English flag at its default. That flag, not the text, separates the two kinds of
// candidate: chinese("a") must not pass as a typed English word for the input "a".
Candidate chinese(std::string text) { return Candidate{.text = std::move(text), .pinyin = "x", .frequency = 1}; }

// Sets no frequency, so a test about weak words has to set one itself. matchedLength is how much
// of the input the word covers, which decides whether later insertions go before or after it.
Candidate english(std::string text, std::int64_t matchedLength) {
  return Candidate{.text = std::move(text), .matchedLength = matchedLength, .isEnglish = true};
}

// Only the switches and callbacks matter to the English stage.
class SwitchboardService final : public InputQueryService {
 public:
  void setScheme(DoublePinyinScheme) override {}
  std::string convertDoublePinyin(std::string_view input) override { return std::string(input); }
  std::vector<PinyinSegmentationResult> segment(std::string_view) override { return {}; }
  CandidateQueryResult queryCandidates(std::string_view, const std::vector<PinyinSegmentationResult>&, InputMode,
                                       const std::optional<std::string>&, std::optional<std::string_view>) override {
    return {};
  }
  void resetSession() override {}
  // Fixed at false, so English mode reaches the stage through the intent in the context;
  // AutoSplitDecision sets it there.
  bool isEnglishMode() const override { return false; }
  bool englishLikeness(std::string_view) override { return false; }
};

// rawLength and the syllable lengths are passed separately because they may disagree:
// exactPath("ai", 3, {2}) has a raw length of 3 but syllables that sum to 2.
PinyinPath exactPath(std::string pinyin, std::int64_t rawLength, std::vector<std::int64_t> lengths) {
  PinyinPath path;
  path.pathType = PinyinPathType::exactPinyin;
  // Has to come before the move on the next line, which leaves the parameter in an unspecified
  // state.
  path.displayText = pinyin;
  path.pinyin = std::move(pinyin);
  path.rawLength = rawLength;
  path.syllableLengths = std::move(lengths);
  path.isValid = true;
  return path;
}

// A lexicon with short words, weak two-letter entries, prefix matches and
// Chinese words mapped to English ones.
class LexiconEnglishStageTest : public ::testing::Test {
 protected:
  // Runs in a fixed order: words first, because the prefix rows and the mapping refer to their
  // ids, then the repository over the filled fixture, then the stage that points to that
  // repository.
  void SetUp() override {
    auto& f = harness_.fixture;
    // Records the new id under the word as well as storing the row, so later steps can refer to
    // words by their text.
    const auto add = [&](const std::string& word, std::int64_t frequency) {
      return ids_[word] = f.addEnglish({.word = word, .frequency = frequency});
    };
    // "lo" and "ok" share the frequency 3000, so a difference in how they are placed cannot come
    // from frequency.
    for (const auto& [word, frequency] : std::vector<std::pair<std::string, std::int64_t>>{
             {"a", 900000}, {"about", 500000}, {"apple", 60000}, {"b", 9000}, {"be", 800000}, {"lo", 3000},
             {"ok", 3000}, {"okay", 70000}, {"love", 200000}, {"lovely", 40000}, {"i", 1000000}, {"you", 900000}}) {
      add(word, frequency);
    }
    // Joins ids in the form "M:1,M:2". A word that was not added before gets id 0 without an
    // error, because operator[] on the map inserts a default value.
    const auto list = [&](std::initializer_list<const char*> words) {
      std::string ids;
      for (const auto* word : words) ids += (ids.empty() ? "M:" : ",M:") + std::to_string(ids_[word]);
      return ids;
    };
    // These rows decide what a typed text can find. "lo" leads to three words, while "xyz" has no
    // row and finds nothing.
    f.addPrefixIndex("a", list({"a", "about", "apple"}));
    f.addPrefixIndex("b", list({"b", "be"}));
    f.addPrefixIndex("lo", list({"lo", "love", "lovely"}));
    f.addPrefixIndex("love", list({"love", "lovely"}));
    f.addPrefixIndex("ok", list({"ok", "okay"}));
    // The single Chinese to English link in the lexicon. It is used in both directions: "love"
    // shows 爱 as its translation, and the reading "ai" leads to "love" in the forced lookup.
    const auto ai = f.addChinese({.word = "爱", .pinyin = "ai", .frequency = 100});
    f.addMapping(ai, ids_["love"]);
    repository_ = harness_.makeRepository();
    repository_->openDatabase(false);
    // On for each test by default; AutoSplitDecision overrides it row by row.
    service_.switches.isEnglishLookupEnabled = true;
    stage_ = std::make_unique<LexiconEnglishStage>(
        LexiconEnglishStageOptions{.repository = repository_.get(), .segmenter = &segmenter_, .defaults = defaults_});
  }

  // Built anew for each call, so a change to the switches or the intent takes effect at the next
  // call.
  QueryContext context() { return QueryContext{service_, intent_, ngram_}; }

  // Passes the full size of the input as the length to cover. Tests that need a different length,
  // such as 7 for "love", call the stage directly.
  EnglishLookupFlags lookup(std::string_view input, bool hasExactPath, CandidateList& list) {
    const auto length = static_cast<std::int64_t>(input.size());
    return stage_->lookupEnglish(context(), input, hasExactPath, length, list);
  }

  // The first entry has a translation and the second has none, so a test can see whether
  // translations move together with their candidates when English words are inserted between them.
  static CandidateList chineseList() { return CandidateList({chinese("啊"), chinese("阿")}, {{"ah"}, {}}); }

  test::PinyinRepositoryHarness harness_;
  std::map<std::string, std::int64_t> ids_;
  std::unique_ptr<PinyinRepository> repository_;
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::inMemory();
  EnglishSegmenter segmenter_{std::make_shared<EnglishSegmenterFlags>()};
  SwitchboardService service_;
  InputIntent intent_;
  NgramScorer ngram_{NgramSource{}};
  // Declared after the repository and the segmenter, so it is destroyed before them. It holds
  // plain pointers to both.
  std::unique_ptr<LexiconEnglishStage> stage_;
};

// A lone letter is noise even at 90000, except "a" and "I", which pass at 1. For two letters the
// rows pin an edge: "lo" is noise at 3000 but not at 2999, and "ok" passes at 3000. Case makes no
// difference, and the empty string is not noise.
TEST(LexiconEnglishStageNoise, LoneLettersAndWeakTwoLetterWords) {
  struct Case {
    std::string text;
    std::int64_t frequency;
    bool noise;
  };
  for (const auto& [text, frequency, noise] : std::vector<Case>{
           {"b", 90000, true},  {"a", 1, false},     {"I", 1, false},      {"lo", 3000, true},
           {"LO", 3000, true},  {"lo", 2999, false}, {"ok", 3000, false},  {"OK", 3000, false},
           {"love", 3000, false}, {"", 0, false}}) {
    SCOPED_TRACE(text + " " + std::to_string(frequency));
    EXPECT_EQ(LexiconEnglishStage::isNoiseEnglishWord(text, frequency), noise);
  }
}

// A real match needs three things together: the English flag, the same text as the input apart
// from case, and no noise verdict.
TEST_F(LexiconEnglishStageTest, RealMatchIsTheTypedEnglishWordThatIsNoNoise) {
  EXPECT_TRUE(stage_->isRealEnglishMatch(english("Ok", 2), "ok"));
  auto weak = english("lo", 2);
  // The helper sets no frequency, so without this line the weak-word rule would not be put to the
  // test.
  weak.frequency = 3000;
  EXPECT_FALSE(stage_->isRealEnglishMatch(weak, "lo"));
  EXPECT_FALSE(stage_->isRealEnglishMatch(english("b", 1), "b"));
  EXPECT_FALSE(stage_->isRealEnglishMatch(chinese("a"), "a"));
  // A word that merely begins with the input is not the typed word, although it is a valid prefix
  // match.
  EXPECT_FALSE(stage_->isRealEnglishMatch(english("about", 5), "a"));
}

// Follows the insertion position through its cases. With "a" and an exact reading, the typed word
// goes to index 1 and "about" and "apple" go to the end; with "love", the whole block goes to
// index 1 and pushes 阿 from index 1 to 3.
TEST_F(LexiconEnglishStageTest, PlacesEnglishBesideTheChineseWords) {
  struct Case {
    std::string name;
    std::string input;
    bool hasExactPath;
    bool lastCommittedWasEnglish;
    bool forced;
    Texts expected;
  };
  for (const auto& c : std::vector<Case>{
           // A short typed word after the first Chinese word; the longer words it begins at the end.
           {"short real word", "a", true, false, false, {"啊", "a", "阿", "about", "apple"}},
           // After an English commit the typed word leads.
           {"after English commit", "a", true, true, false, {"a", "啊", "阿", "about", "apple"}},
           {"no exact reading", "a", false, false, false, {"a", "啊", "阿", "about", "apple"}},
           // A lone letter is no real match: all its words go to the end.
           {"lone letter", "b", true, false, false, {"啊", "阿", "b", "be"}},
           // A weak two-letter entry is no real match; an allowlisted one is.
           {"weak two letters", "lo", true, false, false, {"啊", "阿", "lo", "love", "lovely"}},
           {"allowlisted two letters", "ok", true, false, false, {"啊", "ok", "阿", "okay"}},
           // Four characters or more: one block after the first Chinese word,
           // or first without an exact reading.
           {"long input", "love", true, false, false, {"啊", "love", "lovely", "阿"}},
           {"long input, no reading", "love", false, false, false, {"love", "lovely", "啊", "阿"}},
           // Separators are removed before the lookup.
           {"separated", "lo've", true, false, false, {"啊", "love", "lovely", "阿"}},
           // Forced English starts at position 0 whatever the length.
           {"forced short", "lo", true, false, true, {"lo", "love", "lovely", "啊", "阿"}},
           {"forced long", "love", true, false, true, {"love", "lovely", "啊", "阿"}},
       }) {
    SCOPED_TRACE(c.name);
    // Both settings are written in each pass, because the service lives through the whole loop and
    // would carry the last row's values over.
    service_.lastCommittedWasEnglish = c.lastCommittedWasEnglish;
    service_.switches.forcedEnglishMode = c.forced;
    // A fresh list per row, since the lookup edits it in place.
    auto list = chineseList();
    lookup(c.input, c.hasExactPath, list);
    EXPECT_EQ(textsOf(list), c.expected);
    ASSERT_EQ(list.translations().size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      // 啊 may be pushed back, for example from index 0 to 2 in "forced long", and its translation
      // has to move by the same amount.
      if (list[i].text == "啊") {
        EXPECT_EQ(list.translationsAt(i), Texts{"ah"});
      }
    }
  }
}

// With an exact reading, "lo" would normally go behind the Chinese words. Turning Chinese lookup
// off moves the block to the front, even though the list still holds Chinese words.
TEST_F(LexiconEnglishStageTest, ChineseLookupOffPutsEnglishFirstAndEveryListStaysParallel) {
  service_.switches.isChineseLookupEnabled = false;
  auto list = chineseList();
  lookup("lo", true, list);
  EXPECT_EQ(textsOf(list), (Texts{"lo", "love", "lovely", "啊", "阿"}));
  // Index 1 is "love", the word mapped to 爱. Inserted words bring their own translations with
  // them.
  EXPECT_EQ(list.translationsAt(1), Texts{"爱"});

  CandidateList empty;
  lookup("a", true, empty);
  EXPECT_EQ(textsOf(empty), (Texts{"a", "about", "apple"}));
}

// Coverage and exactness are separate answers. Coverage compares the matched lengths with the
// length passed in, while exactness asks whether the typed text is itself a listed word.
TEST_F(LexiconEnglishStageTest, ReportsCoverageExactnessAndTheMatches) {
  const auto reported = [](const EnglishLookupFlags& flags) {
    std::vector<std::string> matches;
    for (const auto& c : flags.matches.candidates()) matches.push_back(c.text + ":" + std::to_string(c.matchedLength));
    EXPECT_EQ(flags.matches.translations().size(), flags.matches.size());
    return matches;
  };
  auto list = chineseList();
  auto flags = stage_->lookupEnglish(context(), "lo", true, 2, list);
  EXPECT_TRUE(flags.englishCoversInput);
  EXPECT_TRUE(flags.exactEnglishMatch);  // a weak entry still counts here
  EXPECT_EQ(reported(flags), (Texts{"lo:2", "love:4", "lovely:6"}));

  list = chineseList();
  // The matches for "love" are 4 and 6 long. Neither reaches the 7 passed here, so the input is
  // not covered although the word is exact.
  flags = stage_->lookupEnglish(context(), "love", true, 7, list);
  EXPECT_FALSE(flags.englishCoversInput);
  EXPECT_TRUE(flags.exactEnglishMatch);

  list = chineseList();
  flags = stage_->lookupEnglish(context(), "xyz", true, 3, list);
  EXPECT_FALSE(flags.englishCoversInput);
  EXPECT_TRUE(reported(flags).empty());
  // Without matches the list keeps its two Chinese entries.
  EXPECT_EQ(list.size(), 2u);
}

// Goes from a Chinese reading to English: "ai" finds 爱, whose mapping gives "love", and 爱 becomes
// the translation. The abbreviated path adds nothing, although it comes first.
TEST_F(LexiconEnglishStageTest, ForcedLookupOffersEnglishForExactReadings) {
  PinyinPath abbreviation;
  abbreviation.pathType = PinyinPathType::pureAbbr;
  abbreviation.abbr = "ai";
  // The raw length 3 and the syllable sum 2 differ, so the assertions can tell which one was used:
  // the raw length in full pinyin, the sum in double pinyin.
  const std::vector<PinyinPath> paths{abbreviation, exactPath("ai", 3, {2})};

  auto found = stage_->lookupEnglishForced(context(), paths);
  EXPECT_EQ(textsOf(found), Texts{"love"});
  EXPECT_EQ(found.translationsAt(0), Texts{"爱"});
  EXPECT_EQ(found[0].matchedLength, 3);
  EXPECT_TRUE(found[0].isEnglish);

  service_.switches.isDoublePinyinEnabled = true;
  found = stage_->lookupEnglishForced(context(), paths);
  EXPECT_EQ(found[0].matchedLength, 2);
}

// The rows show which condition outranks which. Both lookups off or an empty input refuse the
// split even when it is forced; a forced split then beats the setting and the coverage. Without
// force, a setting of false or a covering word refuses it, and what remains needs English mode or
// more English than Chinese evidence.
TEST_F(LexiconEnglishStageTest, AutoSplitDecision) {
  struct Case {
    std::string name;
    bool englishLookup;
    bool forced;
    std::string input;
    bool forceSplit;
    std::optional<bool> setting;
    bool covers;
    bool englishMode;
    std::int64_t chineseEvidence;
    std::int64_t englishEvidence;
    bool expected;
  };
  for (const auto& c : std::vector<Case>{
           {"lookups off", false, false, "abc", true, std::nullopt, false, true, 0, 0, false},
           {"forced English", false, true, "abc", true, std::nullopt, false, false, 0, 0, true},
           {"empty input", true, false, "", true, std::nullopt, false, true, 0, 0, false},
           {"forced split beats the setting", true, false, "abc", true, false, true, false, 0, 0, true},
           {"setting off", true, false, "abc", false, false, false, true, 0, 0, false},
           {"setting absent counts as on", true, false, "abc", false, std::nullopt, false, true, 0, 0, true},
           {"covered by a word", true, false, "abc", false, true, true, true, 0, 0, false},
           {"more English evidence", true, false, "abc", false, true, false, false, 1, 2, true},
           {"equal evidence", true, false, "abc", false, true, false, false, 2, 2, false},
       }) {
    SCOPED_TRACE(c.name);
    service_.switches.isEnglishLookupEnabled = c.englishLookup;
    service_.switches.forcedEnglishMode = c.forced;
    // The defaults outlive the row, so an absent setting has to be removed explicitly or the
    // previous row's value would remain.
    if (c.setting) {
      ASSERT_TRUE(defaults_->set(KeyboardSettingsKeys::isEnglishAutoSplitEnabled, PropertyValue(*c.setting)));
    } else {
      defaults_->removeObject(KeyboardSettingsKeys::isEnglishAutoSplitEnabled);
    }
    intent_.isEnglishMode = c.englishMode;
    intent_.chineseEvidenceCount = c.chineseEvidence;
    // The comparison is strict: 2 against 1 splits, 2 against 2 does not.
    intent_.englishEvidenceCount = c.englishEvidence;
    EXPECT_EQ(stage_->shouldAutoSplitEnglish(context(), c.input, c.forceSplit, c.covers), c.expected);
  }
}

// The splits go to index 0 unless the first entry keeps its lead. A Chinese word does so here, and
// so does an English word whose matched length reaches 8: "ilovey" with 8 stays first, "ilove"
// with 5 is pushed behind both splits.
TEST_F(LexiconEnglishStageTest, AutoSplitPlacesTheSplitsAfterWhatCoversTheInput) {
  struct Case {
    std::string name;
    CandidateList list;
    Texts expected;
  };
  // Not const, because the stage edits the list inside each row. In "split present" the slots are
  // 1 and 2: the first split is already listed and stays where it is, and "iloveyou" still takes
  // index 2 and not 1.
  for (auto& c : std::vector<Case>{
           {"empty list", {}, {"i love you", "iloveyou"}},
           {"Chinese first", CandidateList({chinese("我")}, {}), {"我", "i love you", "iloveyou"}},
           {"English covering the input", CandidateList({english("ilovey", 8)}, {}),
            {"ilovey", "i love you", "iloveyou"}},
           {"English covering part", CandidateList({english("ilove", 5), chinese("我")}, {}),
            {"i love you", "iloveyou", "ilove", "我"}},
           // A split already listed keeps its place; the next one keeps its own position.
           {"split present", CandidateList({chinese("我"), chinese("你"), english("i love you", 8)}, {}),
            {"我", "你", "iloveyou", "i love you"}},
       }) {
    SCOPED_TRACE(c.name);
    stage_->autoSplitEnglish(context(), "iloveyou", 8, false, true, c.list);
    EXPECT_EQ(textsOf(c.list), c.expected);
    EXPECT_EQ(c.list.translations().size(), c.list.size());
  }
}

// Unlike the unforced split, a forced one removes the listed copy and inserts it again at its
// proper slot. Here "i love you" moves from index 3 to 1, and "iloveyou" follows at 2.
TEST_F(LexiconEnglishStageTest, ForcedSplitReplacesAnEarlierCopy) {
  CandidateList list({chinese("我"), chinese("你"), chinese("他"), english("i love you", 8)},
                     {{"wo"}, {"ni"}, {"ta"}, {"old"}});
  stage_->autoSplitEnglish(context(), "iloveyou", 8, true, true, list);
  EXPECT_EQ(textsOf(list), (Texts{"我", "i love you", "iloveyou", "你", "他"}));
  // The translation "old" disappears with the removed copy. The new entries get empty lists, which
  // keeps the remaining ones aligned with their words.
  EXPECT_EQ(list.translations(), (TranslationLists{{"wo"}, {}, {}, {"ni"}, {"ta"}}));

  // Removing the copy empties this list, so the insertion has to start at 0 and not after a first
  // entry that is gone.
  CandidateList alone({english("i love you", 8)}, {});
  stage_->autoSplitEnglish(context(), "iloveyou", 8, true, true, alone);
  EXPECT_EQ(textsOf(alone), (Texts{"i love you", "iloveyou"}));

  // Without an exact reading the Chinese word loses its lead, and the splits go before it.
  CandidateList noReading({chinese("我")}, {});
  stage_->autoSplitEnglish(context(), "iloveyou", 8, true, false, noReading);
  EXPECT_EQ(textsOf(noReading), (Texts{"i love you", "iloveyou", "我"}));
}

}  // namespace
}  // namespace mivela
