// The composition state and the query pipeline of the composition model.

#include "mivela/engine/KeyViewModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "KeyViewModelTestSupport.h"
#include "mivela/core/KeyboardSettingsKeys.h"

namespace mivela {
namespace {

using test::chinese;
using test::english;
using test::textsOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every test gets its own fixture, so counters in the harness start from zero and no test sees
// another's letters or scripts. The thread that builds the fixture also becomes the main thread of
// the model under test.
class KeyViewModelTest : public ::testing::Test {
 protected:
  KeyViewModelTest() {
    h.model->setInputMode(InputMode::chinese);
    // Work that the mode switch may have queued is run here, so that it cannot mix with the calls
    // and lists a test counts.
    h.settle();
  }

  test::KeyViewModelHarness h;
};

// Three keys start three queries, and each key raises the query generation by one. The main queue
// is not pumped between the keys, so all the letters are in before a result can be applied, and by
// then only the result of "Nih" belongs to the latest generation.
TEST_F(KeyViewModelTest, FastKeysRunEveryQueryButApplyOnlyTheLast) {
  h.queries->results["N"] = {chinese("嗯", "n", 1)};
  h.queries->results["Ni"] = {chinese("你", "ni", 2)};
  h.queries->results["Nih"] = {chinese("你好", "ni hao", 3), chinese("你", "ni", 2)};

  h.model->appendInput("N");
  // The raw letters show at once, before any query answered.
  ASSERT_EQ(h.log.marked.size(), 1u);
  // The query gets the input as typed, "N", while the marked text shows it in lower case. The
  // scripts are therefore keyed with the capital.
  EXPECT_EQ(h.log.marked[0].text, "n");
  EXPECT_FALSE(h.log.marked[0].selection);
  h.model->appendInput("i");
  h.model->appendInput("h");
  EXPECT_EQ(h.log.marked.size(), 1u) << "later keys wait for their result";
  EXPECT_EQ(h.model->queryGeneration(), 3u);

  h.settle();
  EXPECT_THAT(h.queries->inputs(), ElementsAre("N", "Ni", "Nih"));
  // Only the third result reached the screen.
  ASSERT_EQ(h.log.marked.size(), 2u);
  // A single published list proves that the results for "N" and "Ni" were dropped, not shown
  // briefly and then replaced.
  EXPECT_THAT(h.log.lists, ElementsAre(ElementsAre("你好", "你")));
  EXPECT_THAT(h.shown(), ElementsAre("你好", "你"));
}

TEST_F(KeyViewModelTest, ResetDuringAQueryDropsTheLateResult) {
  h.queries->results["ni"] = {chinese("你", "ni", 2)};
  h.queries->hold();
  h.type("ni");
  // Without this wait the reset could come before the query has started, and the test would no
  // longer cover a result that arrives late.
  h.queries->waitForQueries(1);

  // This has to return while the query is still blocked: the release comes later on the same
  // thread, so a reset that waited for the query queue would hang the test.
  h.model->reset();
  // A copy, because the log may go on growing; a reference would compare the log with itself
  // below.
  const auto listsAfterReset = h.log.lists;
  ASSERT_THAT(listsAfterReset.back(), IsEmpty());
  h.queries->release();
  h.settle();

  EXPECT_THAT(h.shown(), IsEmpty());
  EXPECT_EQ(h.log.lists, listsAfterReset) << "the late result published nothing";
  EXPECT_EQ(h.log.marked.size(), 1u) << "only the raw first letter was ever marked";
  EXPECT_GE(h.queries->resetSessions(), 1);
  EXPECT_THAT(h.presentation->lastValidCandidates(), IsEmpty()) << "the caches were emptied after the query";
}

// With no result yet, a choice is stored as an index and nothing is output. A second choice
// overwrites the first, so index 0 becomes 2 and the arriving list gives its third entry, "泥". Its
// matched length of 2 covers all of "ni", which is why the composition is empty afterwards.
TEST_F(KeyViewModelTest, ChoiceTypedBeforeTheFirstResultIsCarriedOutWhenItArrives) {
  h.queries->results["ni"] = {chinese("你", "ni", 2), chinese("呢", "ni", 2), chinese("泥", "ni", 2)};
  h.queries->hold();
  h.type("ni");

  h.model->handleSpace();
  EXPECT_EQ(h.model->pendingSelectionIndex(), (PendingSelection{0, std::nullopt}));
  h.model->selectCandidate(2, std::nullopt);  // the digit 3 replaces the space's choice
  EXPECT_EQ(h.model->pendingSelectionIndex(), (PendingSelection{2, std::nullopt}));
  EXPECT_THAT(h.log.output, IsEmpty());

  h.queries->release();
  h.settle();
  EXPECT_THAT(h.log.output, ElementsAre("泥"));
  // The stored choice is used up once; left in place, it would also pick from the next
  // composition's first list.
  EXPECT_FALSE(h.model->pendingSelectionIndex());
  EXPECT_TRUE(h.model->currentInput().empty());
}

// Keys typed fast: the list of the first letters is on show when the space
// arrives, but the choice waits for the result of all the letters typed.
TEST_F(KeyViewModelTest, ChoiceTypedBeforeTheLatestResultWaitsForIt) {
  // The two scripts differ in their first entry, so the output tells which list the space was
  // applied to: "在" would mean the list on show, "中国" the awaited one.
  h.queries->results["z"] = {chinese("在", "zai", 1)};
  h.queries->results["zg"] = {chinese("中国", "zhong guo", 2)};
  h.type("z");
  h.settle();
  ASSERT_THAT(h.shown(), ElementsAre("在"));
  // Held only after the "z" query has finished, so its list is already on show while the query of
  // "zg" is blocked.
  h.queries->hold();
  h.type("g");
  h.model->handleSpace();
  EXPECT_EQ(h.model->pendingSelectionIndex(), (PendingSelection{0, std::nullopt}));
  EXPECT_THAT(h.log.output, IsEmpty());

  h.queries->release();
  h.settle();
  EXPECT_THAT(h.log.output, ElementsAre("中国"));
  EXPECT_TRUE(h.model->currentInput().empty());
}

// Space has three outcomes here: without a composition it is output as it is, with live letters it
// ends the composition without choosing a candidate, and during a selection translation it outputs
// nothing.
TEST_F(KeyViewModelTest, SpaceOutsideAndAroundAComposition) {
  h.model->handleSpace();
  EXPECT_THAT(h.log.output, ElementsAre(" "));

  h.queries->results["ni"] = {chinese("你", "ni", 2)};
  h.type("ni");
  h.settle();
  // The count stands for the two letters of "ni" as already inserted in the text. Space must then
  // output neither "你" nor the letters again, only a blank.
  h.model->setLiveInsertedCount(2);
  h.model->handleSpace();
  EXPECT_THAT(h.log.output, ElementsAre(" ", " ")) << "live letters stay and a space follows";
  EXPECT_TRUE(h.model->currentInput().empty());
  EXPECT_EQ(h.model->liveInsertedCount(), 0);

  h.awaitingSelectionTranslation = true;
  h.model->handleSpace();
  EXPECT_EQ(h.log.output.size(), 2u) << "space waits for the selection translation";
}

TEST_F(KeyViewModelTest, BackspaceOnAnEmptyCompositionPassesOrClearsAList) {
  // The return value tells whether the key was used. With no letters, no locked word and no list
  // there is nothing to delete, so the answer is false.
  EXPECT_FALSE(h.model->handleBackspace());

  // A list without a composition, as predictions leave it.
  h.model->applyCandidates("", {chinese("吗", "ma")}, {}, 0, {});
  // The counter is compared with its value just before the key, so earlier clears do not matter.
  const int clears = h.log.clears;
  EXPECT_TRUE(h.model->handleBackspace());
  EXPECT_THAT(h.shown(), IsEmpty());
  EXPECT_THAT(h.log.lists.back(), IsEmpty());
  EXPECT_EQ(h.log.clears, clears + 1);
  EXPECT_EQ(h.translation->sessionResets, 1);
}

// Choosing "你" with matched length 2 locks it, moves "ni" to the consumed inputs and leaves "hao"
// as the input, which is queried again. Backspace first eats the three letters of "hao", then
// gives "ni" back by undoing the lock, and at last deletes those two letters.
TEST_F(KeyViewModelTest, BackspaceUndoesAConfirmationAndResetsOnTheLastLetter) {
  h.queries->results["nihao"] = {chinese("你", "ni", 2)};
  h.queries->results["hao"] = {chinese("好", "hao", 3)};
  h.type("nihao");
  h.settle();
  h.model->selectCandidate(0, std::nullopt);
  h.settle();
  EXPECT_THAT(textsOf(h.model->confirmedCandidates()), ElementsAre("你"));
  EXPECT_THAT(h.model->consumedInputs(), ElementsAre("ni"));
  EXPECT_EQ(h.model->currentInput(), "hao");
  EXPECT_EQ(h.queries->calls().back().hint, "hao");
  // A search backwards from position 0 can only match at the start, so the result 0 means "begins
  // with".
  EXPECT_EQ(h.log.marked.back().text.rfind("你", 0), 0u) << "the locked word leads the marked text";

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(h.model->handleBackspace());
  EXPECT_EQ(h.model->currentInput(), "");
  // Emptying the input is not the end of the composition while a word is locked; it takes one more
  // backspace to undo the lock.
  EXPECT_EQ(h.model->confirmedCandidates().size(), 1u) << "an empty input keeps the locked word";

  // The fourth backspace deletes no letter. It removes the locked word and restores the letters it
  // had consumed, and both lists shrink together.
  EXPECT_TRUE(h.model->handleBackspace());
  EXPECT_EQ(h.model->currentInput(), "ni");
  EXPECT_THAT(h.model->confirmedCandidates(), IsEmpty());
  EXPECT_THAT(h.model->consumedInputs(), IsEmpty());
  EXPECT_FALSE(h.model->lastOperationIsLock());

  const int clears = h.log.clears;
  EXPECT_TRUE(h.model->handleBackspace());
  EXPECT_TRUE(h.model->handleBackspace());
  // Two keys but one clear: deleting "i" leaves "n" in composition, and only deleting "n" clears
  // the marked text.
  EXPECT_EQ(h.log.clears, clears + 1) << "the last letter ends the composition";
  EXPECT_EQ(h.model->pageSize(), 0);
  EXPECT_THAT(h.model->pageBreakpoints(), ElementsAre(0));
}

TEST_F(KeyViewModelTest, MarkedTextFollowsTheSyllablesOrTheEnglishWord) {
  h.queries->results["ni|hao"] = {chinese("你好", "ni hao", 5)};
  // The end index is exclusive: "ni" covers 0 to 2 and "hao" 3 to 6, so the separator at index 2
  // belongs to no segment.
  h.queries->segments["ni|hao"] = {
      PinyinSegment{.text = "ni", .isValid = true, .startIndex = 0, .endIndex = 2, .sequenceNumber = 1},
      PinyinSegment{.text = "hao", .isValid = true, .startIndex = 3, .endIndex = 6, .sequenceNumber = 2}};
  h.type("ni|hao");
  h.settle();
  // The reference points into the log's vector, which may move its elements when it grows. It must
  // not be used after the next call that can mark text.
  const auto& syllables = h.log.marked.back().text;
  EXPECT_EQ(syllables.find('|'), std::string::npos) << syllables;
  EXPECT_EQ(syllables.rfind("ni", 0), 0u) << syllables;
  EXPECT_TRUE(h.model->lastSuccessfulEnglishDisplayInput().empty());

  h.model->reset();
  // The capital of the typed word is not shown: the marked text takes the lower-case form, which
  // is also the one remembered as the English display input.
  h.queries->results["Hello"] = {english("hello")};
  h.type("Hello");
  h.settle();
  EXPECT_EQ(h.log.marked.back().text, "hello");
  EXPECT_EQ(h.model->lastSuccessfulEnglishDisplayInput(), "hello");
}

// Selection and highlights are handed over relative to the remaining input and published relative
// to the whole marked text. The locked "你好" takes two units, so the highlight {0, 1} becomes {2,
// 1} and a selected length of 2 becomes {2, 2}.
TEST_F(KeyViewModelTest, AppliedRangesCountUtf16UnitsAfterTheLockedPrefix) {
  h.queries->results["nihaoma"] = {chinese("你好", "ni hao", 5)};
  h.queries->results["ma"] = {chinese("吗", "ma", 2)};
  h.type("nihaoma");
  h.settle();
  h.model->selectCandidate(0, std::nullopt);
  h.settle();

  h.model->applyCandidates("MA", {}, {}, 2, {MarkedTextRange{0, 1}});
  EXPECT_EQ(h.log.marked.back().text, "你好ma");
  EXPECT_EQ(h.log.marked.back().selection, (MarkedTextRange{2, 2}));
  EXPECT_THAT(h.log.marked.back().highlights, ElementsAre(MarkedTextRange{2, 1}));

  h.model->applyCandidates("ma", {}, {}, 0, {});
  // A selected length of 0 is published as no selection at all, not as an empty range behind the
  // prefix.
  EXPECT_FALSE(h.log.marked.back().selection);

  // A character outside the basic plane takes two units.
  h.model->reset();
  // Matched length 1 locks this character for the "a" and leaves "b". It is one character but a
  // surrogate pair in UTF-16, so the range for "b" starts at 2; counting characters would give 1.
  h.queries->results["ab"] = {chinese("\U00020000", "a", 1)};
  h.queries->results["b"] = {};
  h.type("ab");
  h.settle();
  h.model->selectCandidate(0, std::nullopt);
  h.model->applyCandidates("b", {}, {}, 1, {});
  EXPECT_EQ(h.log.marked.back().selection, (MarkedTextRange{2, 1}));
}

TEST_F(KeyViewModelTest, AppliedFromTheQueryQueueItHopsToTheMainThread) {
  // The call returns once the lambda has run on the queue's thread, yet the list is still empty:
  // the candidates are only posted and wait for the main queue to be pumped.
  h.model->queryQueue().sync([&] { h.model->applyCandidates("ma", {chinese("吗", "ma")}, {}, 0, {}); });
  EXPECT_THAT(h.shown(), IsEmpty());
  h.settle();
  EXPECT_THAT(h.shown(), ElementsAre("吗"));
}

TEST_F(KeyViewModelTest, ContextBeforeTheCursorDecidesTheSentenceStart) {
  struct Case {
    std::optional<std::string> before;
    bool sentenceStart;
    std::string context;
  };
  // The context keeps the last three characters, not bytes: "Hi. " leaves "i. " and "我爱北京。" leaves
  // "北京。". A full stop of either script or a line break starts a sentence, and so does having no
  // text. Tabs and blanks alone do not, as the last case shows.
  const std::vector<Case> cases = {
      {"Hi. ", true, "i. "},
      {"Hi", false, "Hi"},
      {std::nullopt, true, ""},
      {"我爱北京。", true, "北京。"},
      {"line\n", true, "ne\n"},
      {"Well\t \t", false, "\t \t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.value_or("(nothing)"));
    // The reset makes the next "a" the first letter of a composition, so that the new text before
    // the cursor is asked for.
    h.model->reset();
    h.textBeforeCursor = c.before;
    // No settling is needed before the checks, since the context is read during the key itself.
    h.type("a");
    EXPECT_EQ(h.model->contextIsSentenceStart(), c.sentenceStart);
    EXPECT_EQ(h.model->inputContext(), c.context);
  }
}

// Of "我爱北京" the last three ideographs reach the query. They have to stand right before the cursor:
// "北京abc" ends in letters, so its tail is empty although it contains ideographs.
TEST_F(KeyViewModelTest, QueryContextCarriesTheTrailingIdeographs) {
  h.textBeforeCursor = "我爱北京";
  h.type("a");
  h.settle();
  EXPECT_EQ(h.queries->calls().back().contextTail, "爱北京");

  h.model->reset();
  h.textBeforeCursor = "北京abc";
  h.type("a");
  h.settle();
  EXPECT_EQ(h.queries->calls().back().contextTail, "");
}

// The English post-processing, with the context decided by the text before
// the cursor: "Fine." puts an English word at a sentence start.
TEST_F(KeyViewModelTest, FinalizeCandidatesCases) {
  // The name appears in the failure trace; the text before the cursor and the capitalisation
  // switch set the scene for each list.
  struct Case {
    std::string name;
    std::optional<std::string> before;
    bool autoCapitalization;
    std::vector<Candidate> input;
    std::vector<Candidate> expected;
  };
  // The English helper copies the text into the pinyin when none is given, so an expected "hello"
  // also has the pinyin "hello", even where the input had "Hello". Merging is for English only and
  // keeps the first place: "Good", "好", "good" becomes "good", "好".
  const std::vector<Case> cases = {
      {"English texts merge once lower-cased", "ok", true, {english("Hello"), english("hello")}, {english("hello")}},
      {"a sentence start capitalises", "Fine.", true, {english("Hello"), english("hello")}, {english("Hello")}},
      {"no capital when switched off", "Fine.", false, {english("HELLO")}, {english("hello")}},
      {"a brand name keeps its capitals", "Fine.", true, {english("iPhone"), english("WiFi")},
       {english("iPhone"), english("WiFi")}},
      {"and stays as written inside a phrase", "ok", true, {english("my iPhone")}, {english("my iPhone")}},
      {"i'm becomes I'm", "ok", true, {english("i'm fine")}, {english("I'm fine")}},
      {"a lone i becomes I", "ok", true, {english("you and i")}, {english("you and I")}},
      {"runs of spaces survive", "ok", true, {english("a  b")}, {english("a  b")}},
      {"equal Chinese candidates both stay",
       "ok",
       true,
       {chinese("你好", "ni hao"), chinese("你好", "ni hao")},
       {chinese("你好", "ni hao"), chinese("你好", "ni hao")}},
      {"a pinyin other than the text stays",
       "ok",
       true,
       {english("Hello", "ni hao"), chinese("你好", "ni hao")},
       {english("hello", "ni hao"), chinese("你好", "ni hao")}},
      {"Chinese between merged English keeps its place",
       "ok",
       true,
       {english("Good"), chinese("好", "hao"), english("good")},
       {english("good"), chinese("好", "hao")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.model->reset();
    // Set on every round, because the switch lives in the harness and survives a reset of the
    // model; the one case that turns it off would otherwise change those after it.
    h.englishFlags->setAutoCapitalizationEnabled(c.autoCapitalization);
    h.textBeforeCursor = c.before;
    // Typing a letter makes the model read the text before the cursor, on which the capitals
    // depend. The letter itself has no scripted result.
    h.type("x");
    h.settle();
    std::vector<Candidate> finalized;
    // Finalizing runs on the query queue, where results are prepared. The synchronous call
    // finishes before the result is compared, so the local vector needs no lock.
    h.model->queryQueue().sync([&] { finalized = h.model->finalizeCandidates(c.input); });
    EXPECT_EQ(finalized, c.expected);
  }
}

TEST_F(KeyViewModelTest, AfterALockedWordTheSentenceStartFollowsIt) {
  // This text alone is no sentence start, so the capital expected below can only come from the
  // locked "好。".
  h.textBeforeCursor = "ok";
  // Matched length 3 takes "hao" and leaves "hello" as the input.
  h.queries->results["haohello"] = {chinese("好。", "hao", 3)};
  h.type("haohello");
  h.settle();
  h.model->selectCandidate(0, std::nullopt);
  h.settle();
  std::vector<Candidate> finalized;
  h.model->queryQueue().sync([&] { finalized = h.model->finalizeCandidates({english("hello")}); });
  EXPECT_THAT(test::textsOf(finalized), ElementsAre("Hello")) << "the locked word ends with a full stop";
}

// The error is posted to the main queue when the model is created and is not repeated by later
// typing.
TEST_F(KeyViewModelTest, UnreadyDatabaseIsReportedOnceOnTheMainQueue) {
  test::KeyViewModelHarness other(false);
  other.build([] { return false; });
  // The harness sets its callbacks only after the model is created, so an error reported during
  // creation would be lost. Posting it leaves time to connect.
  EXPECT_EQ(other.log.databaseErrors, 0);
  other.settle();
  EXPECT_EQ(other.log.databaseErrors, 1);
  other.type("a");
  other.settle();
  EXPECT_EQ(other.log.databaseErrors, 1);
}

// The first letter ends the wait and empties the old list within the key call itself; nothing is
// settled before the checks.
TEST_F(KeyViewModelTest, TypingWhileWaitingForASelectionTranslationClearsTheList) {
  h.model->applyCandidates("", {chinese("吗", "ma")}, {}, 0, {});
  h.awaitingSelectionTranslation = true;
  h.model->appendInput("a");
  EXPECT_FALSE(h.awaitingSelectionTranslation);
  EXPECT_THAT(h.shown(), IsEmpty());
  EXPECT_THAT(h.log.lists.back(), IsEmpty());
}

// A preview result asks for translations at once and again after 300 ms if none has come. The
// clock is manual, so 299 ms and one more millisecond hit that limit exactly.
TEST_F(KeyViewModelTest, PreviewResultsAskForTranslationsAndCheckAgainLater) {
  h.model->setInputMode(InputMode::chinesePreview);
  h.queries->results["ni"] = {chinese("你", "ni", 2)};
  h.type("ni");
  h.settle();
  // Only the result of "ni" asks; the one of "n" is out of date by the time the main queue runs.
  ASSERT_EQ(h.translation->requests.size(), 1u);

  h.clock->advance(std::chrono::milliseconds(299));
  h.settle();
  EXPECT_EQ(h.translation->requests.size(), 1u);
  h.clock->advance(std::chrono::milliseconds(1));
  h.settle();
  EXPECT_EQ(h.translation->requests.size(), 2u) << "no translation arrived, so it is asked again";

  // A cached translation needs no second request; a reset cancels a pending one.
  h.translation->cache().store("你好", {"hello"});
  h.queries->results["nihao"] = {chinese("你好", "ni hao", 5)};
  h.type("hao");
  h.settle();
  EXPECT_EQ(h.translation->requests.size(), 3u);
  h.model->reset();
  h.queries->results["ma"] = {chinese("吗", "ma", 2)};
  h.type("ma");
  h.settle();
  h.model->reset();
  h.clock->advance(std::chrono::seconds(1));
  h.settle();
  // The four requests are two for "ni", one for "nihao" and one for "ma". The second that passes
  // after the last reset adds none, so the pending check for "ma" is gone.
  EXPECT_EQ(h.translation->requests.size(), 4u);
}

TEST_F(KeyViewModelTest, ModelReleasedDuringAQueryWaitsForItAndDropsTheResult) {
  h.queries->results["ni"] = {chinese("你", "ni", 2)};
  h.queries->hold();
  h.type("ni");
  h.queries->waitForQueries(1);
  // The weak pointer shows whether the model was really destroyed; a queued task that still owned
  // it would keep it alive.
  const std::weak_ptr<KeyViewModel> weak = h.model;
  // Releasing joins the query queue, so the held query must be let go.
  std::thread releaser([&] { h.queries->release(); });
  h.model.reset();
  releaser.join();
  EXPECT_TRUE(weak.expired());
  // The queue is pumped directly because settling goes through the model, which is now null.
  // Anything the query left behind must run here without publishing.
  h.mainQueue.pump();
  EXPECT_THAT(h.log.lists, IsEmpty());
  EXPECT_EQ(h.log.marked.size(), 1u);
}

TEST_F(KeyViewModelTest, QueryMatchesJoinThePresentationCaches) {
  h.queries->results["ni"] = {chinese("你", "ni", 2)};
  // Translations go with the candidates by position: "you" belongs to "你", and "呢" has none.
  h.queries->exactMatches["ni"] = CandidateList({chinese("你", "ni", 2), chinese("呢", "ni", 2)}, {{"you"}, {}});
  h.queries->englishMatches["ni"] = CandidateList({english("nice")}, {{"好的"}});
  h.type("ni");
  h.settle();

  EXPECT_THAT(textsOf(h.presentation->sessionCachedCandidates()), ElementsAre("你", "呢"));
  EXPECT_THAT(textsOf(h.presentation->sessionCachedEnglishCandidates()), ElementsAre("nice"));
  EXPECT_EQ(h.translation->cache().translations("你"), (std::vector<std::string>{"you"}));
  EXPECT_EQ(h.translation->cache().translations("nice"), (std::vector<std::string>{"好的"}));
  // The cached words were in the caches when the list was presented.
  EXPECT_THAT(h.shown(), ElementsAre("你", "呢", "Nice"));  // capitalised at a sentence start

  // A query that reports no match leaves the caches as they are.
  h.queries->results["nih"] = {chinese("你好", "ni hao", 3)};
  // The longer input "nih" has a result but no scripted matches, so it shows that a missing match
  // does not empty the caches.
  h.type("h");
  h.settle();
  EXPECT_THAT(textsOf(h.presentation->sessionCachedCandidates()), ElementsAre("你", "呢"));
}

// The hook is tied to the queries under way, not to their success: it runs once whether the result
// is shown, empty or dropped by a reset.
TEST_F(KeyViewModelTest, AfterCurrentQueryRunsOnTheMainThreadRightAfterTheLatestResult) {
  h.queries->results["ni"] = {chinese("你", "ni", 2)};
  struct Run {
    std::vector<std::string> shown;
    std::size_t listsPublished = 0;
    std::thread::id thread;
  };
  std::vector<Run> runs;
  // Each run notes what was on show and how many lists had been published at that moment, which
  // lets the test check the order afterwards.
  const auto hook = [&] { runs.push_back({h.shown(), h.log.lists.size(), std::this_thread::get_id()}); };

  h.queries->hold();
  h.type("ni");
  h.model->afterCurrentQuery(hook);
  h.queries->waitForQueries(1);
  // Only the main queue is pumped, since settling would wait for the held query and never return.
  h.mainQueue.pump();
  EXPECT_TRUE(runs.empty()) << "the queries of the letters are still running";
  h.queries->release();
  h.settle();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0].shown, ElementsAre("你"));
  // Equal counts mean that no list followed the hook, so it came after the last publication.
  EXPECT_EQ(runs[0].listsPublished, h.log.lists.size()) << "the result was published before the hook ran";
  EXPECT_EQ(runs[0].thread, std::this_thread::get_id());

  // A query that finds nothing, and a result dropped by a reset: the hook
  // runs all the same.
  h.type("q");
  h.model->afterCurrentQuery(hook);
  h.settle();
  ASSERT_EQ(runs.size(), 2u);
  h.queries->hold();
  h.type("x");
  h.model->afterCurrentQuery(hook);
  h.model->reset();
  h.queries->release();
  h.settle();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_THAT(runs[2].shown, IsEmpty());

  // Nothing running: at the main queue's next turn, not at once.
  h.model->afterCurrentQuery(hook);
  // Even with nothing to wait for, the hook does not run inside the call, so a caller can rely on
  // it coming later.
  EXPECT_EQ(runs.size(), 3u);
  h.settle();
  EXPECT_EQ(runs.size(), 4u);
}

TEST_F(KeyViewModelTest, PublicationRunsOnTheMainThreadWhoeverAsksForIt) {
  const auto mainThread = std::this_thread::get_id();
  std::vector<std::thread::id> threads;
  // The harness's own callback is copied and called from the wrapper, so the log keeps filling
  // while the thread is noted. Calling the model's member instead would make the wrapper call
  // itself.
  const auto marked = h.model->onMarkedTextUpdate;
  h.model->onMarkedTextUpdate = [&, marked](const std::string& text, const std::optional<MarkedTextRange>& selection,
                                            const std::vector<MarkedTextRange>& highlights) {
    threads.push_back(std::this_thread::get_id());
    marked(text, selection, highlights);
  };
  const auto listed = h.model->onCandidatesUpdate;
  h.model->onCandidatesUpdate = [&, listed](const std::vector<Candidate>& candidates) {
    threads.push_back(std::this_thread::get_id());
    listed(candidates);
  };
  h.queries->results["ni"] = {chinese("你", "ni", 2)};

  // A query's result, computed on the query queue.
  h.type("ni");
  h.settle();
  // A result handed over on the query queue: posted, not published there.
  std::thread::id queryThread;
  const auto before = threads.size();
  h.model->queryQueue().sync([&] {
    queryThread = std::this_thread::get_id();
    h.model->applyCandidates("ma", {chinese("吗", "ma")}, {}, 0, {});
  });
  // An unchanged count right after the synchronous call shows that nothing was published on the
  // query queue's thread.
  EXPECT_EQ(threads.size(), before);
  h.settle();
  EXPECT_THAT(h.shown(), ElementsAre("吗"));

  // If both ran on one thread, the check of the thread ids would prove nothing.
  ASSERT_NE(queryThread, mainThread);
  EXPECT_GE(threads.size(), before + 2) << "marked text and list of the posted result";
  EXPECT_THAT(threads, ::testing::Each(mainThread));
}

}  // namespace
}  // namespace mivela
