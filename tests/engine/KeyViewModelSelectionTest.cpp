// Choosing candidates: locking the front of the input, completing the
// composition, the English layer, speech and publication.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KeyViewModelTestSupport.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "CompositionText.h"

namespace mivela {
namespace {

using test::chinese;
using test::english;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the whole way from typing to commit against fakes: a query result is set up, the input is
// typed, a candidate is chosen, and the test reads what was output, learnt, spoken or published. A
// choice that leaves letters over locks its word and queries the rest, and one that covers
// everything commits the joined text.
class KeyViewModelSelectionTest : public ::testing::Test {
 protected:
  KeyViewModelSelectionTest() {
    h.englishFlags->setAutoCapitalizationEnabled(false);
    h.model->setInputMode(InputMode::chinese);
    h.settle();
  }

  // Types `input`, shows `list` as its result and chooses position 0.
  void choose(const std::string& input, std::vector<Candidate> list) {
    // Stored ahead of typing, because typing starts the query that looks it up.
    h.queries->results[input] = std::move(list);
    h.type(input);
    h.settle();
    h.model->selectCandidate(0, std::nullopt);
    // The query for the remaining letters and the effects of a commit arrive later, so they are
    // waited for here.
    h.settle();
  }

  test::KeyViewModelHarness h;
};

TEST_F(KeyViewModelSelectionTest, PartialChoicesLockTheFrontAndKeepTheRest) {
  struct Case {
    std::string input;
    Candidate chosen;
    std::string rest;
    std::string consumed;
    std::optional<std::string> hint;
  };
  // The matched length says how many letters a word claims. In ni'hao the separator goes with the
  // front, while a space stays in the rest and leaves no hint. xi claims the four letters of xian
  // but reads as two, so an goes back to the rest. A length of 0 falls back to the reading: ni hao
  // without its space is five letters, which leaves ma.
  const std::vector<Case> cases = {
      {"nihao", chinese("你", "ni", 2), "hao", "ni", "hao"},
      {"ni'hao", chinese("你", "ni", 2), "hao", "ni", "hao"},
      {"ni hao", chinese("你", "ni", 2), " hao", "ni", std::nullopt},
      {"xianzai", chinese("西", "xi", 4), "anzai", "xi", "anzai"},  // "an" begins a syllable: given back
      {"nihaoma", chinese("你好", "ni hao", 0), "ma", "nihao", "ma"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Locked words and their letters pile up within one composition, so each case has to start
    // from an empty one.
    h.model->reset();
    h.queries->results[c.rest] = {};
    choose(c.input, {c.chosen});
    EXPECT_EQ(h.model->currentInput(), c.rest);
    EXPECT_THAT(h.model->consumedInputs(), ElementsAre(c.consumed));
    EXPECT_THAT(test::textsOf(h.model->confirmedCandidates()), ElementsAre(c.chosen.text));
    EXPECT_TRUE(h.model->lastOperationIsLock());
    // The last query recorded is the one started by the lock, and it sees the rest alone, not the
    // whole input.
    EXPECT_EQ(h.queries->calls().back().input, c.rest);
    EXPECT_EQ(h.queries->calls().back().hint, c.hint);
    EXPECT_THAT(h.log.output, IsEmpty());
  }
}

TEST_F(KeyViewModelSelectionTest, ChoicesThatCoverTheRestCompleteTheComposition) {
  // Stands for the text already in the document. The context of each choice is this text plus the
  // words locked so far, so 好 is learnt after 我爱你.
  h.textBeforeCursor = "我爱";
  h.queries->results["ma"] = {chinese("吗", "ma", 2)};
  h.queries->results["haoma"] = {chinese("好", "hao", 3)};
  choose("nihaoma", {chinese("你", "ni", 2)});
  // The first choice, made in choose(), locked 你 and left haoma. This one locks 好 and leaves ma,
  // and the next covers the rest and completes.
  h.model->selectCandidate(0, std::nullopt);
  h.settle();
  h.model->selectCandidate(0, std::nullopt);
  h.settle();

  EXPECT_THAT(h.log.output, ElementsAre("你好吗"));
  EXPECT_TRUE(h.model->currentInput().empty());
  EXPECT_THAT(h.model->confirmedCandidates(), IsEmpty());
  EXPECT_FALSE(h.model->lastOperationIsLock());
  EXPECT_EQ(h.model->inputContext(), "我爱你好吗");
  EXPECT_EQ(h.model->lastSelectedWord(), "吗");
  EXPECT_EQ(h.model->lastCommittedSourceText(), "你好吗");
  EXPECT_THAT(h.behavior->contexts, ElementsAre("我爱>你", "我爱你>好", "我爱你好>吗"));
  EXPECT_THAT(h.behavior->session, ElementsAre("你", "好", "吗"));
  EXPECT_EQ(h.behavior->completions, 1);

  // All letters claimed by the reading itself complete at once, and an
  // emoji always does.
  choose("xian", {chinese("先", "xian", 4)});
  // The reading of this candidate is the word emoji, which does not match the typed xiao, and no
  // matched length is given. It still finishes the composition instead of leaving a rest.
  choose("xiao", {Candidate{.text = "😀", .pinyin = "emoji"}});
  EXPECT_THAT(h.log.output, ElementsAre("你好吗", "先", "😀"));
}

TEST_F(KeyViewModelSelectionTest, EnglishWordsGetATrailingSpaceWhenItIsOn) {
  choose("hello", {english("hello")});
  choose("hi", {english("hi ")});
  h.defaults->set(KeyboardSettingsKeys::isEnglishSpaceInsertionEnabled, PropertyValue(false));
  // The changed space setting takes effect through this call, so yes comes out bare while the two
  // words before it end in one space each.
  h.model->applySettings();
  choose("yes", {english("yes")});
  EXPECT_THAT(h.log.output, ElementsAre("hello ", "hi ", "yes"));
}

TEST_F(KeyViewModelSelectionTest, EnglishLayerCommitsTheCachedTranslation) {
  h.model->setInputMode(InputMode::chinesePreview);
  // Of several translations the first is committed, so hi does not appear in the output.
  h.translation->cache().store("你好", {"hello", "hi"});
  h.queries->results["nihao"] = {chinese("你好", "ni hao", 5)};
  h.type("nihao");
  h.settle();
  h.model->selectCandidate(0, ActiveLayer::english);
  h.settle();
  EXPECT_THAT(h.log.output, ElementsAre("hello ")) << "the translation counts as English";
  // Learning gets the bare word. The trailing space is part of the output alone.
  EXPECT_THAT(h.behavior->recorded, ElementsAre("hello"));
  EXPECT_THAT(h.speaker->spoken, ElementsAre("hello@auto"));

  // Without a translation the candidate itself is chosen.
  h.queries->results["ma"] = {chinese("吗", "ma", 2)};
  h.type("ma");
  h.settle();
  // 吗 has nothing in the cache, so the choice falls back to the Chinese text, which takes no
  // trailing space.
  h.model->selectCandidate(0, ActiveLayer::english);
  h.settle();
  EXPECT_THAT(h.log.output, ElementsAre("hello ", "吗"));
}

TEST_F(KeyViewModelSelectionTest, SpeechFollowsTheSettingAndTheScript) {
  h.defaults->set(KeyboardSettingsKeys::translationTargetLanguage, PropertyValue("en"));
  h.translation->cache().store("好", {"good"});
  choose("hao", {chinese("好", "hao", 3)});
  choose("ma", {chinese("吗", "ma", 2)});
  choose("ok", {english("ok")});
  // A translation is spoken in the target language, while a word that is English itself keeps auto
  // even with the target set to en.
  EXPECT_THAT(h.speaker->spoken, ElementsAre("good@en", "ok@auto")) << "Chinese without a translation is silent";

  // No applySettings() follows, so this switch has to work on the next choice by itself, unlike
  // the space setting, which the tests apply explicitly.
  h.defaults->set(KeyboardSettingsKeys::speakOnSelectionEnabled, PropertyValue(false));
  choose("yes", {english("yes")});
  EXPECT_EQ(h.speaker->spoken.size(), 2u);
}

TEST_F(KeyViewModelSelectionTest, TheSpeakerHandedOverLaterIsTheOneThatSpeaks) {
  // The programs build the shared model first and hand speech over after.
  auto later = std::make_shared<test::RecordingSpeaker>();
  // Replaces the speaker of the harness, which must stay silent from here on.
  h.model->setSpeaker(later);
  choose("ok", {english("ok")});
  EXPECT_TRUE(h.speaker->spoken.empty());
  EXPECT_THAT(later->spoken, ElementsAre("ok@auto"));

  // Null is a valid value and turns speech off. The commit below must still run to its end.
  h.model->setSpeaker(nullptr);
  choose("yes", {english("yes")});
  EXPECT_THAT(later->spoken, ElementsAre("ok@auto")) << "no speaker: silence, no crash";
}

TEST_F(KeyViewModelSelectionTest, ChoicesOutsideThePageDoNothing) {
  h.queries->results["ni"] = {chinese("你", "ni", 2)};
  h.type("ni");
  h.settle();
  // Set to a nonzero count first, so the replace count of 0 below shows that the refused choice
  // did not start a replacement.
  h.model->setLiveInsertedCount(2);
  h.model->selectCandidate(5, std::nullopt);
  EXPECT_THAT(h.log.output, IsEmpty());
  EXPECT_EQ(h.model->currentInput(), "ni");
  EXPECT_EQ(h.model->liveReplaceCount(), 0);
}

TEST_F(KeyViewModelSelectionTest, PreviewPublicationGivesEachCandidateItsCachedTranslations) {
  h.model->setInputMode(InputMode::chinesePreview);
  h.translation->cache().store("吗", {"question"});
  h.model->applyCandidates("", {chinese("你", "ni"), chinese("吗", "ma")}, {}, 0, {});
  // The lists stay aligned with the candidates: 你 has no cached translation and gets an empty
  // entry, so that question keeps its place at index 1.
  EXPECT_EQ(h.log.translationLists.back(), (TranslationLists{{}, {"question"}}));
}

TEST_F(KeyViewModelSelectionTest, OverClaimedLettersAreKeptWhenTheRestBeginsNoSyllable) {
  h.queries->results["zz"] = {};
  // The word claims nizz, two letters more than its reading ni. Letters go back when what follows
  // the reading begins a syllable, as with an in xianzai, but zzzz does not, so the claim stands
  // and zz remains.
  choose("nizzzz", {chinese("你", "ni", 4)});
  EXPECT_EQ(h.model->currentInput(), "zz") << "no prefix of zzzz is a syllable: all four claimed letters go";
  EXPECT_THAT(h.model->consumedInputs(), ElementsAre("nizz"));

  // A reading that does not begin the input gives nothing back either.
  h.model->reset();
  h.queries->results["zai"] = {};
  // The reading xan is no prefix of xianzai, so where it ends in the input can't be told. The four
  // claimed letters stay consumed and zai remains, although an could begin a syllable.
  choose("xianzai", {chinese("现", "xan", 4)});
  EXPECT_EQ(h.model->currentInput(), "zai");
}

TEST_F(KeyViewModelSelectionTest, ThreeLockedWordsCommitAsOneTextAndLearnOnce) {
  // Each lock queries the letters left over, so every rest needs its own result: womenhao, then
  // menhao, then hao.
  h.queries->results["womenhao"] = {chinese("我", "wo", 2)};
  h.queries->results["menhao"] = {chinese("们", "men", 3)};
  h.queries->results["hao"] = {chinese("好", "hao", 3)};
  h.type("womenhao");
  h.settle();
  h.model->selectCandidate(0, std::nullopt);
  h.settle();
  h.model->selectCandidate(0, std::nullopt);
  h.settle();
  EXPECT_THAT(test::textsOf(h.model->confirmedCandidates()), ElementsAre("我", "们"));
  EXPECT_THAT(h.model->consumedInputs(), ElementsAre("wo", "men"));
  EXPECT_THAT(h.log.output, IsEmpty()) << "locked words are not output one by one";

  h.model->selectCandidate(0, std::nullopt);
  h.settle();
  EXPECT_THAT(h.log.output, ElementsAre("我们好"));
  EXPECT_TRUE(h.model->currentInput().empty());
  EXPECT_THAT(h.model->confirmedCandidates(), IsEmpty());
  EXPECT_THAT(h.model->consumedInputs(), IsEmpty());
  EXPECT_EQ(h.model->lastCommittedSourceText(), "我们好");
  // The words are recorded one by one in the order chosen, and the single completion then closes
  // the phrase.
  EXPECT_THAT(h.behavior->session, ElementsAre("我", "们", "好"));
  EXPECT_EQ(h.behavior->completions, 1) << "the phrase is learnt once, at the completion";
}

TEST_F(KeyViewModelSelectionTest, ALockedEnglishWordMarksTheQueryServiceAndCompletionsFollowTheLastWord) {
  // hello claims five of the ten letters, so this is a lock and not a commit, and world stays as
  // the input.
  choose("helloworld", {Candidate{.text = "hello", .pinyin = "hello", .matchedLength = 5, .isEnglish = true}});
  EXPECT_EQ(h.model->currentInput(), "world");
  EXPECT_FALSE(h.model->pendingSyllableHint()) << "no syllable hint after an English word";
  // The mark is set on the query queue, so the test waits for that queue before reading it.
  h.model->queryQueue().sync([] {});
  EXPECT_TRUE(h.queries->lastCommittedWasEnglish);

  h.model->reset();
  // ni is covered completely, so this takes the completion path instead of the lock path. The
  // Chinese word has to clear the mark set by hello.
  choose("ni", {chinese("你", "ni", 2)});
  h.model->queryQueue().sync([] {});
  EXPECT_FALSE(h.queries->lastCommittedWasEnglish);
}

TEST_F(KeyViewModelSelectionTest, EnglishCommitsAddOneTrailingSpace) {
  choose("hello", {english("hello")});
  choose("ok", {english("ok ")});
  // Marked as English, yet its reading makes it an emoji, and that rules the space out.
  choose("smile", {Candidate{.text = "🙂", .pinyin = "emoji", .isEnglish = true}});
  EXPECT_THAT(h.log.output, ElementsAre("hello ", "ok ", "🙂")) << "never after an emoji or a space";
}

TEST_F(KeyViewModelSelectionTest, ACompletionAsksForPredictionsOfTheCommittedWord) {
  // Suggestions count as off when the setting is absent, so without this line nothing would be
  // asked.
  h.defaults->set(KeyboardSettingsKeys::isAutoSuggestionEnabled, PropertyValue(true));
  std::vector<std::string> asked;
  h.queries->predict = [&](const std::string& word, std::string_view context, InputMode) {
    asked.push_back(word + "|" + std::string(context));
    return CandidateList({chinese("吗", "ma")}, {});
  };
  h.textBeforeCursor = "我说";
  choose("nihao", {chinese("你好", "ni hao", 5)});
  // One request at the end of the completion, one by the Chinese-layer
  // commit after it; both are current and delivered.
  EXPECT_THAT(asked, ElementsAre("你好|我说你好", "你好|我说你好"));
  EXPECT_THAT(h.shown(), ElementsAre("吗"));
}

TEST_F(KeyViewModelSelectionTest, ATextWithItsTranslationIsShownAsTheList) {
  h.model->showTextWithTranslation("hello", "你好");
  EXPECT_THAT(h.shown(), ElementsAre("你好", "hello")) << "outside the preview the translation comes first";
  // Outside the preview each text becomes a candidate of its own, with the other text as the
  // reading of the translation. The English flag follows the text, not its role as source or
  // translation.
  EXPECT_EQ(h.model->displayedCandidates()[0].pinyin, "hello");
  EXPECT_FALSE(h.model->displayedCandidates()[0].isEnglish);
  EXPECT_TRUE(h.model->displayedCandidates()[1].isEnglish);
  // The cache is filled under the source text, so the pair can also be found by later lookups.
  EXPECT_THAT(*h.translation->cache().translations("hello"), ElementsAre("你好"));
  EXPECT_THAT(h.log.lists.back(), ElementsAre("你好", "hello"));

  h.model->setInputMode(InputMode::chinesePreview);
  // Expanded beforehand, so the check below shows that showing a text folds the list.
  h.model->setExpanded(true);
  h.model->showTextWithTranslation("早上好", "good morning");
  // In the preview the source is the single candidate, and its translation travels in the parallel
  // translation list instead of taking a place of its own.
  EXPECT_THAT(h.shown(), ElementsAre("早上好"));
  EXPECT_FALSE(h.model->displayedCandidates()[0].isEnglish);
  EXPECT_FALSE(h.model->isExpanded());
  EXPECT_EQ(h.log.translationLists.back(), (TranslationLists{{"good morning"}}));
}

// The run has to reach the very end of the text: a trailing letter or a full stop gives an empty
// result even right after an ideograph. A run longer than three loses its front, so 我爱北京 gives
// 爱北京, and a shorter one is returned whole.
TEST(TrailingIdeographsTest, KeepsTheLastThreeOfTheFinalRun) {
  EXPECT_EQ(trailingIdeographs("我爱北京"), "爱北京");
  EXPECT_EQ(trailingIdeographs("北京abc"), "");
  EXPECT_EQ(trailingIdeographs("好"), "好");
  EXPECT_EQ(trailingIdeographs("ok好。"), "");
  EXPECT_EQ(trailingIdeographs("ab你好"), "你好");
  EXPECT_EQ(trailingIdeographs(""), "");
}

}  // namespace
}  // namespace mivela
