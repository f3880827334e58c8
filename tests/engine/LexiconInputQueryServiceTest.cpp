// The candidate query of the lexicon query service: stage order, lookup
// plan, insertion positions, segmentation, scheme and session state.

#include "mivela/engine/LexiconInputQueryService.h"

#include <gtest/gtest.h>

#include "QueryServiceTestSupport.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/pinyin/DoublePinyinConverter.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {
namespace {

using query_test::abbrPath;
using query_test::exactPath;
using query_test::reading;
using query_test::textsOf;
using query_test::word;
using Texts = std::vector<std::string>;

// Gives each input method a text of its own, so a test can tell which one answered. The second
// list is built without translations, yet the query still has to return one list per candidate.
class FakeShapeCodes final : public ShapeCodeStage {
 public:
  CandidateList lookupCangjie(std::string_view) override { return CandidateList({word("倉")}, {{"cangjie"}}); }
  CandidateList lookupSucheng(std::string_view) override { return CandidateList({word("速")}, {}); }
};

// Adds a visible last entry, which shows in the expected lists that this stage ran after the
// others. The counter serves the warm-up test.
class FakeEmoji final : public EmojiSymbolStage {
 public:
  int warmUps = 0;
  void warmUp() override { ++warmUps; }
  void appendEmojiAndSymbols(const QueryContext&, CandidateList& list) override {
    // An empty list stays empty, so a query that finds nothing can still be recognised.
    if (!list.empty()) list.append(Candidate{.text = "😀", .pinyin = "emoji"});
  }
};

// Runs whole queries with a real lexicon and fake stages. The fixture keeps its own pointers to
// the fakes, so a test can set their answers and read what they were asked.
class QueryTest : public ::testing::Test {
 protected:
  QueryTest()
      : english(std::make_shared<query_test::FakeEnglishStage>()),
        composition(std::make_shared<query_test::FakeCompositionStage>()),
        emoji(std::make_shared<FakeEmoji>()),
        harness(QueryStages{.shapeCodes = std::make_shared<FakeShapeCodes>(),
                            .english = english,
                            .composition = composition,
                            .emojiAndSymbols = emoji}) {
    harness.syllables = std::make_shared<const PinyinValidator>(
        PinyinValidator::withSyllables({"ni", "hao", "wo", "men", "a", "ma", "de"}));
  }

  LexiconInputQueryService& service() { return harness.service(); }
  // Checks on each call that translations are present exactly when there are candidates, and that
  // both have the same size. It also collects requests for the AI conversion, which add up over
  // the queries of a test.
  CandidateQueryResult query(std::string_view input, const std::vector<PinyinSegmentationResult>& readings,
                             InputMode mode = InputMode::chinese) {
    auto result = service().queryCandidates(input, readings, mode, std::nullopt, std::nullopt);
    if (result.needsAIQuickPinyinLookup) aiRequests.push_back(*result.needsAIQuickPinyinLookup);
    EXPECT_EQ(result.translations.has_value(), !result.candidates.empty());
    if (result.translations) {
      EXPECT_EQ(result.translations->size(), result.candidates.size());
    }
    return result;
  }

  // The three fakes are declared before the harness because members are initialised in declaration
  // order and the harness receives them in its constructor.
  std::shared_ptr<query_test::FakeEnglishStage> english;
  std::shared_ptr<query_test::FakeCompositionStage> composition;
  std::shared_ptr<FakeEmoji> emoji;
  query_test::QueryServiceHarness harness;
  // The AI quick-pinyin conversions the queries asked for.
  Texts aiRequests;
};

// Shape codes are tried before the readings are looked at: both answer here, Sucheng even with no
// readings. With both settings on, Cangjie wins.
TEST_F(QueryTest, ShapeCodesAnswerFirstAndNoReadingsGiveAnEmptyList) {
  service().isAfterSelection = true;
  // Calls the service directly, because query() expects no translations beside an empty list,
  // while a query without readings returns them present but empty.
  const auto none = service().queryCandidates("abc", {}, InputMode::chinese, std::nullopt, std::nullopt);
  EXPECT_TRUE(none.candidates.empty());
  EXPECT_EQ(none.translations, TranslationLists{});  // present, and empty

  harness.defaults->set(KeyboardSettingsKeys::isSuchengEnabled, PropertyValue(true));
  EXPECT_EQ(textsOf(query("abc", {}).candidates), (Texts{"速"}));
  harness.defaults->set(KeyboardSettingsKeys::isCangjieEnabled, PropertyValue(true));
  const auto cangjie = query("abc", {reading({exactPath("a", 1)})});
  EXPECT_EQ(textsOf(cangjie.candidates), (Texts{"倉"}));
  EXPECT_EQ(cangjie.translations, (TranslationLists{{"cangjie"}}));
  // A query that gets past the readings clears this flag, as the sentence test shows, so its
  // survival proves that these queries returned earlier.
  EXPECT_TRUE(service().isAfterSelection);  // no query ran past the readings
}

// Forced English locks the intent with five letters but not yet with three. With a single language
// switched on, the intent follows that language and is locked; with both on, it stays open.
TEST_F(QueryTest, LookupSwitchesSetAndLockTheIntent) {
  const struct {
    const char* name;
    bool forced, chinese, englishOn;
    const char* input;
    bool englishMode, locked;
  } cases[] = {
      {"forced English, 5 letters", true, true, true, "hello", true, true},
      {"forced English, 3 letters", true, true, true, "hel", true, false},
      {"Chinese only", false, true, false, "hello", false, true},
      {"English only", false, false, true, "hello", true, true},
      {"both: the intent decides and nothing locks", false, true, true, "hello", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the lock and the intent of the previous row, which would otherwise decide this one.
    service().resetSession();
    service().switches.forcedEnglishMode = c.forced;
    service().switches.isChineseLookupEnabled = c.chinese;
    service().switches.isEnglishLookupEnabled = c.englishOn;
    query(c.input, {reading({abbrPath(c.input)})});
    EXPECT_EQ(service().isEnglishMode(), c.englishMode);
    EXPECT_EQ(service().isIntentLocked(), c.locked);
  }
}

// Sentences are inserted when their average score is at least -6.5, so that value itself passes
// and -6.6 does not. The mixed text goes directly after the first sentence, and the block starts
// at 0, or at 1 behind an exact English word. A sentence that is already listed is not added
// twice, but the later ones keep the slots they would have had.
TEST_F(QueryTest, SentencesAndMixedTextGoAfterTheExactEnglishWord) {
  harness.addWord("你好", "ni hao", 1000);
  service().switches.isAutoSplitEnabled = true;
  service().switches.isEnglishLookupEnabled = true;
  composition->mixed = word("M");
  const Candidate exactEnglish = word("nihao", 5, true);

  const struct {
    const char* name;
    double score;
    Texts sentences;
    bool englishWord;
    Texts expected;
  } cases[] = {
      {"below the threshold", -6.6, {"S1", "S2"}, false, {"你好", "M", "😀"}},
      {"at the threshold", -6.5, {"S1", "S2"}, false, {"S1", "M", "S2", "你好", "😀"}},
      {"after the English word", -6.5, {"S1", "S2"}, true, {"nihao", "S1", "M", "S2", "你好", "😀"}},
      {"a repeated text is dropped but keeps its place", -1, {"你好", "S2"}, false, {"你好", "M", "S2", "😀"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service().resetSession();
    // Has to be set in each row, because a query clears it. While it is set, sentences are
    // composed although the lexicon already found a word.
    service().isAfterSelection = true;
    composition->averageScore = c.score;
    composition->sentences.clear();
    for (const auto& text : c.sentences) composition->sentences.push_back(word(text));
    // The word and the flag are set together, because the position behind the English word depends
    // on the flag and the fake reports it as given.
    english->words = c.englishWord ? std::vector<Candidate>{exactEnglish} : std::vector<Candidate>{};
    english->flags.exactEnglishMatch = c.englishWord;

    const auto result = query("nihao", {reading({exactPath("ni hao", 5)})});
    EXPECT_EQ(textsOf(result.candidates), c.expected);
    // Holds for the row below the threshold as well: the sentences are composed first and dropped
    // by their score afterwards.
    EXPECT_EQ(composition->maxResultsAsked, 3);
    EXPECT_FALSE(service().isAfterSelection);
    for (std::size_t i = 0; i < result.candidates.size(); ++i) {
      if (result.candidates[i].text == "S2") {
        // Checks that a sentence keeps its own translation after the insertions around it have
        // shifted its index.
        EXPECT_EQ(result.translations->at(i), (Texts{"tr:S2"}));
      }
    }
  }
}

// Composing is skipped while words are found, no selection came before and the reading has no gap.
// If nothing is found, the score threshold is ignored: "S" is listed at -20, far below -6.5.
TEST_F(QueryTest, SentencesAreComposedOnlyWhenNeeded) {
  harness.addWord("你好", "ni hao", 1000);
  service().switches.isAutoSplitEnabled = true;
  service().switches.isAIQuickPinyinEnabled = true;
  composition->sentences = {word("S")};
  composition->averageScore = -20;

  // Words found, no selection, no gap: nothing composed.
  EXPECT_EQ(textsOf(query("nihao", {reading({exactPath("ni hao", 5)})}).candidates), (Texts{"你好", "😀"}));
  EXPECT_EQ(composition->maxResultsAsked, 0);
  EXPECT_TRUE(aiRequests.empty());

  // Nothing found: sentences whatever their score, and the AI is asked.
  EXPECT_EQ(textsOf(query("wuyou", {reading({exactPath("wu you", 5)})}).candidates), (Texts{"S", "😀"}));
  EXPECT_EQ(composition->maxResultsAsked, 2);
  EXPECT_EQ(aiRequests, (Texts{"wu you"}));

  // A gap inside the reading asks for sentences even beside other words.
  harness.addWord("你x好", "ni x hao", 10);
  // The fake keeps the last number it was asked for, so it has to be cleared for the next query to
  // prove anything.
  composition->maxResultsAsked = 0;
  // The false in the middle marks the gap. 你x好 is in the lexicon for this abbreviation, so the
  // sentences are asked for because of the gap and not for lack of words.
  query("nixhao", {reading({abbrPath("nxh")}, {true, false, true})});
  EXPECT_EQ(composition->maxResultsAsked, 2);

  // The best of several exact readings by composition score.
  composition->score = [](const Texts& syllables) -> std::optional<double> {
    // Favours readings of three syllables, so "x i an" wins with 1.0 although "xi an" comes before
    // it.
    return syllables.size() == 3 ? 1.0 : 0.0;
  };
  EXPECT_EQ(service().bestBigramPath({abbrPath("x"), exactPath("xi an", 4), exactPath("x i an", 4)})->pinyin,
            "x i an");
  composition->score = [](const Texts&) -> std::optional<double> { return 0.0; };
  // With equal scores the first exact reading stays. Without an exact reading there is no best
  // path at all.
  EXPECT_EQ(service().bestBigramPath({exactPath("xi an", 4), exactPath("x i an", 4)})->pinyin, "xi an");
  EXPECT_EQ(service().bestBigramPath({abbrPath("x")}), std::nullopt);
}

// The typed text becomes a candidate when no English word covers the input. "sdf" covers 3 of 6
// letters, so the text is added behind it; "sdfghjk" reports 6 and nothing is added. A single
// letter gives no raw word either, which leaves the list empty.
TEST_F(QueryTest, RawEnglishWordForUncoveredInput) {
  service().switches.isEnglishLookupEnabled = true;
  const auto raw = query("sdfghj", {reading({abbrPath("sdfghj")})});
  ASSERT_EQ(textsOf(raw.candidates), (Texts{"sdfghj", "😀"}));
  // The word comes from the input and not from a lexicon row, so it has no id and its frequency is
  // 0.
  EXPECT_EQ(raw.candidates[0], (Candidate{.id = std::nullopt,
                                          .text = "sdfghj",
                                          .pinyin = "sdfghj",
                                          .frequency = 0,
                                          .updatedAt = 0,
                                          .matchedLength = 6,
                                          .isEnglish = true}));

  english->words = {word("sdf", 3, true)};
  // The separator is dropped from the offered word and does not count towards its length.
  EXPECT_EQ(textsOf(query("sdf'ghj", {reading({abbrPath("sdfghj")})}).candidates), (Texts{"sdf", "sdfghj", "😀"}));
  english->words = {word("sdfghjk", 6, true)};
  EXPECT_EQ(textsOf(query("sdfghj", {reading({abbrPath("sdfghj")})}).candidates), (Texts{"sdfghjk", "😀"}));
  english->words.clear();
  EXPECT_TRUE(query("s", {reading({abbrPath("s")})}).candidates.empty());
}

// A longer phrase with a high frequency is suggested among the exact words. It takes index 2 when
// two or more exact words exist, so 你好吗 goes before 泥好, and follows directly when there is one.
// The single syllable "ni" gets no suggestion, although 你们 is just as frequent as the others.
TEST_F(QueryTest, SuggestionOfAFrequentLongerPhrase) {
  service().switches.isAutoSuggestionEnabled = true;
  for (const auto& [text, pinyin, frequency] : std::vector<std::tuple<std::string, std::string, std::int64_t>>{
           {"你好", "ni hao", 1000}, {"拟好", "ni hao", 10}, {"泥好", "ni hao", 5}, {"你好吗", "ni hao ma", 20000},
           {"我们", "wo men", 1000}, {"我们的", "wo men de", 20000}, {"你", "ni", 1000}, {"你们", "ni men", 20000}}) {
    harness.addWord(text, pinyin, frequency);
  }
  EXPECT_EQ(textsOf(query("nihao", {reading({exactPath("ni hao", 5)})}).candidates),
            (Texts{"你好", "拟好", "你好吗", "泥好", "😀"}));
  EXPECT_EQ(textsOf(query("women", {reading({exactPath("wo men", 5)})}).candidates),
            (Texts{"我们", "我们的", "😀"}));
  EXPECT_EQ(textsOf(query("ni", {reading({exactPath("ni", 2)})}).candidates), (Texts{"你", "😀"}));
}

// A typed bar forces the English split when Chinese lookup is off. While Chinese is on and English
// is not forced, "wo|men" may just as well separate syllables, so no split is forced.
TEST_F(QueryTest, TypedSeparatorsDecideTheEnglishSplit) {
  harness.addWord("我们", "wo men", 1000);
  english->split = true;
  english->splits = {word("hel lo", 5, true)};

  service().switches.isEnglishLookupEnabled = true;
  auto result = query("wo|men", {reading({exactPath("wo men", 5)})});
  EXPECT_TRUE(result.candidates.size() >= 2 && result.candidates[1].text == "我们");
  query("nihao", {reading({exactPath("ni hao", 5)})});
  EXPECT_FALSE(service().englishLikeness("hel|lo"));  // Chinese on, English not forced

  service().switches.isChineseLookupEnabled = false;
  EXPECT_TRUE(service().englishLikeness("hel|lo"));
  result = query("hel|lo", {reading({abbrPath("hello")})});
  // One entry per query, in order: the bar with Chinese on, no bar, and the bar with Chinese off.
  // Just the last one forces the split.
  EXPECT_EQ(english->forceSplits, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(result.candidates.front().text, "hel lo");
}

// Input is lowercased before it is segmented, and a lone bar is handed on unchanged.
TEST_F(QueryTest, SegmentationAndScheme) {
  harness.segmenter = PinyinSegmentValidator::create(harness.syllables, nullptr, nullptr, nullptr);
  EXPECT_TRUE(service().segment("").empty());
  EXPECT_EQ(service().segment("NiHao"), harness.segmenter->segment("nihao"));
  EXPECT_EQ(service().segment("|"), harness.segmenter->segment("|"));

  // Locked English input of more than 12 letters is one unmatched piece.
  service().switches.forcedEnglishMode = true;
  // The lock is set by a query and not by the switch, so one has to run before the long input is
  // segmented.
  query("hello", {reading({abbrPath("hello")})});
  ASSERT_TRUE(service().isIntentLocked());
  // Twelve letters and a bar make 13 characters but still go to the segmenter, because the limit
  // counts letters.
  EXPECT_EQ(service().segment("abcdefghijkl|"), harness.segmenter->segment("abcdefghijkl|"));
  // Twenty letters exceed the limit. The piece keeps the bar and ends at 21, the abbreviation
  // drops it, and the display text shows an apostrophe in its place, while the raw length stays at
  // 21.
  const auto raw = service().segment("abcdefghij|klmnopqrst");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].segments, (std::vector<PinyinSegment>{{.text = "abcdefghij|klmnopqrst",
                                                          .isValid = false,
                                                          .startIndex = 0,
                                                          .endIndex = 21,
                                                          .sequenceNumber = 1,
                                                          .source = PinyinSegmentSource::fuzzy}}));
  EXPECT_FALSE(raw[0].exactPinyin.isValid);
  EXPECT_TRUE(raw[0].pureAbbr.isValid);
  EXPECT_EQ(raw[0].pureAbbr.pathType, PinyinPathType::pureAbbr);
  EXPECT_EQ(raw[0].pureAbbr.abbr, "abcdefghijklmnopqrst");
  EXPECT_EQ(raw[0].pureAbbr.displayText, "abcdefghij'klmnopqrst");
  EXPECT_EQ(raw[0].pureAbbr.rawLength, 21);

  // Double pinyin.
  service().setScheme(DoublePinyinScheme::abc);
  // The scheme is stored even though English is forced and double pinyin is still off; those two
  // switches affect the conversion alone.
  EXPECT_EQ(harness.defaults->stringForKey(KeyboardSettingsKeys::doublePinyinScheme), "abc");
  EXPECT_EQ(service().convertDoublePinyin("vaui"), "vaui");  // forced English
  service().switches.forcedEnglishMode = false;
  EXPECT_EQ(service().convertDoublePinyin("vaui"), "vaui");  // double pinyin off
  service().switches.isDoublePinyinEnabled = true;
  EXPECT_EQ(service().convertDoublePinyin("vaui"), DoublePinyinAbc::shared().convert("vaui"));
}

// A session reset clears the intent and the last input and passes the reset on to the English and
// composition stages. Cached model data and the selection flag must survive it.
TEST_F(QueryTest, SessionResetAndContextTail) {
  harness.fixture.addPackedModel("word_bigram_simplified", "我", 100, {});
  service().switches.isEnglishLookupEnabled = true;
  english->flags.exactEnglishMatch = true;
  query("hello", {reading({abbrPath("hello")})});
  service().ngramScorer().contextScore("我", "们", 1);
  // Set after the query, which would have cleared it, so the check below really tests the reset.
  service().isAfterSelection = true;
  ASSERT_TRUE(service().isEnglishMode());

  service().resetSession();
  EXPECT_EQ(service().currentIntentState(), InputIntentState::unknown);
  EXPECT_FALSE(service().isEnglishMode());
  EXPECT_EQ(service().intent().englishEvidenceCount, 0);
  EXPECT_EQ(service().intent().lastInput, "");
  EXPECT_EQ(service().ngramScorer().cachedEntryCount(), 2u) << "the model's row of 我 and the id of 们 stay";
  EXPECT_EQ(composition->sessionResets, 1);
  EXPECT_EQ(english->sessionResets, 1) << "the English answers are forgotten too";
  EXPECT_TRUE(service().isAfterSelection);

  service().setContextTail("我们");
  service().setContextTail("我们");
  service().setContextTail("你");
  // Three calls but two changes: repeating "我们" is not reported, moving on to "你" is.
  EXPECT_EQ(composition->contextChanges, 2);
}

// The background warm-up must not keep a released service alive or touch it. The work is therefore
// kept aside and run by hand, once with the service alive and once after its release.
TEST(LexiconInputQueryServiceTest, WarmUpHoldsTheServiceWeakly) {
  query_test::QueryServiceHarness harness;
  auto emoji = std::make_shared<FakeEmoji>();
  std::function<void()> pending;
  auto options = LexiconInputQueryServiceOptions{
      .repository = harness.repository.get(),
      .stages = QueryStages{.emojiAndSymbols = emoji},
      .runInBackground = [&](std::function<void()> work) { pending = std::move(work); },
  };
  auto first = LexiconInputQueryService::create(options);
  pending();
  EXPECT_EQ(emoji->warmUps, 1);

  auto second = LexiconInputQueryService::create(options);
  second.reset();
  // Runs after the release and has to do nothing. The fake itself is still alive, so the unchanged
  // count shows that the work checked the service first.
  pending();
  EXPECT_EQ(emoji->warmUps, 1);
}

}  // namespace
}  // namespace mivela
