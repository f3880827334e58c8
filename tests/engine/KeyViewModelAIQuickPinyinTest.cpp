// The AI quick-pinyin candidate and the translation re-check of the
// composition model: a query asks for a conversion, the answer joins the
// list second while the composition is still the one it was made for, and
// a reset cancels what is pending.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "FakeAIQuickPinyinManager.h"
#include "KeyViewModelTestSupport.h"
#include "mivela/engine/AIQuickPinyin.h"

namespace mivela {
namespace {

using test::chinese;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the composition model with a fake conversion manager, so each test decides when an answer
// arrives. Typing runs the queries, a query with an AI reading puts a request on the manager,
// answer() supplies the text for a request by its index, and settle() lets it reach the list.
class KeyViewModelAIQuickPinyinTest : public ::testing::Test {
 protected:
  // The harness is told not to build itself, because the AI object has to be in place before
  // build() creates the model around it.
  KeyViewModelAIQuickPinyinTest() : h(false) {
    h.aiQuickPinyin = std::make_shared<AIQuickPinyin>(AIQuickPinyinOptions{
        .manager = manager,
        .loadConfig = [] { return AICustomConfig{.model = "quick"}; },
        .isTraditional = [] { return false; },
    });
    h.build();
    h.englishFlags->setAutoCapitalizationEnabled(false);
    h.model->setInputMode(InputMode::chinese);
    h.settle();
    h.queries->results["nihao"] = {chinese("你好", "ni hao", 5), chinese("拟好", "ni hao", 5)};
    // Of the inputs passed while typing, just nihao has an AI reading, so n, ni, nih and niha ask
    // for nothing and one request results.
    h.queries->aiPinyin["nihao"] = "ni hao";
  }

  std::shared_ptr<test::FakeAIQuickPinyinManager> manager = std::make_shared<test::FakeAIQuickPinyinManager>();
  test::KeyViewModelHarness h;
};

TEST_F(KeyViewModelAIQuickPinyinTest, ANewAnswerIsInsertedSecondAndCachedForTheNextKeys) {
  h.type("nihao");
  h.settle();
  ASSERT_EQ(manager->requests.size(), 1u) << "only the query of nihao asked";
  EXPECT_EQ(manager->requests[0].pinyin, "ni hao");
  EXPECT_EQ(manager->requests[0].config.model, "quick");
  const auto published = h.log.lists.size();

  manager->answer(0, "你号");
  h.settle();
  EXPECT_THAT(h.shown(), ElementsAre("你好", "你号", "拟好"));
  ASSERT_EQ(h.log.lists.size(), published + 1);
  EXPECT_THAT(h.log.lists.back(), ElementsAre("你好", "你号", "拟好"));
  const auto& ai = h.model->displayedCandidates()[1];
  EXPECT_EQ(ai.pinyin, "ni hao");
  EXPECT_FALSE(ai.id);
  EXPECT_EQ(ai.matchedLength, 0);
  EXPECT_FALSE(ai.isEnglish);

  // The composition cache keeps it: the next key shows it without asking.
  h.model->queryQueue().sync([] {});
  // The empty sync before this line waits for work already on the query queue, so the cache is
  // read after the answer was stored.
  EXPECT_THAT(test::textsOf(h.presentation->sessionCachedCandidates()), ElementsAre("你号"));
  h.type("m");
  h.settle();
  // nihaom has neither results nor an AI reading here, so the list consists of the cached answer
  // alone and the request count stays at one.
  EXPECT_THAT(h.shown(), ElementsAre("你号"));
  EXPECT_EQ(manager->requests.size(), 1u);
}

TEST_F(KeyViewModelAIQuickPinyinTest, AnAnswerAlreadyOnShowIsSkipped) {
  h.type("nihao");
  h.settle();
  // Counted before the answer arrives, so a repeated publication of the unchanged list would show
  // as one more entry.
  const auto published = h.log.lists.size();
  manager->answer(0, "拟好");
  h.settle();
  EXPECT_THAT(h.shown(), ElementsAre("你好", "拟好"));
  EXPECT_EQ(h.log.lists.size(), published) << "nothing is published again";
}

TEST_F(KeyViewModelAIQuickPinyinTest, ALateAnswerIsDropped) {
  h.type("nihao");
  h.settle();
  // nihaom gets a result but no AI reading, so no second request replaces the first: the answer
  // below belongs to an input that has moved on.
  h.queries->results["nihaom"] = {chinese("你好吗", "ni hao ma", 6)};
  h.type("m");
  h.settle();
  manager->answer(0, "你号");
  h.settle();
  EXPECT_THAT(h.shown(), ElementsAre("你好吗"));
}

TEST_F(KeyViewModelAIQuickPinyinTest, AnAnswerForAnEmptyListGoesFirst) {
  // Replaces the two results of the fixture. With no first candidate to stand behind, the answer
  // takes index 0 instead of 1.
  h.queries->results["nihao"] = {};
  h.type("nihao");
  h.settle();
  ASSERT_THAT(h.shown(), IsEmpty());
  manager->answer(0, "你号");
  h.settle();
  EXPECT_THAT(h.shown(), ElementsAre("你号"));
}

TEST_F(KeyViewModelAIQuickPinyinTest, ANewRequestOrAResetCancelsTheRunningOne) {
  h.type("nihao");
  h.settle();
  // Typing m and then a gives a reading for nihaoma but none for nihaom, so exactly one more
  // request follows and the total is two.
  h.queries->aiPinyin["nihaoma"] = "ni hao ma";
  h.type("ma");
  h.settle();
  ASSERT_EQ(manager->requests.size(), 2u);
  EXPECT_TRUE(*manager->requests[0].cancelled);
  EXPECT_FALSE(*manager->requests[1].cancelled);
  h.model->reset();
  EXPECT_TRUE(*manager->requests[1].cancelled);
  // The fake can still answer a cancelled request, which shows that the text is dropped on arrival
  // too.
  manager->answer(1, "你号吗");
  h.settle();
  EXPECT_THAT(h.shown(), IsEmpty());
}

TEST_F(KeyViewModelAIQuickPinyinTest, InThePreviewTheNewListIsTranslated) {
  h.model->setInputMode(InputMode::chinesePreview);
  h.type("nihao");
  h.settle();
  // Forgets the requests made for the first list, so front() below is the one caused by the
  // inserted answer.
  h.translation->requests.clear();
  manager->answer(0, "你号");
  h.settle();
  ASSERT_FALSE(h.translation->requests.empty());
  EXPECT_THAT(h.translation->requests.front(), ElementsAre("你好", "你号", "拟好"));
}

TEST(KeyViewModelWithoutAIQuickPinyinTest, RequestsAreIgnored) {
  // This harness gets no AI object, yet the query still yields a reading, so the model is asked
  // for a conversion it has nothing to run with.
  test::KeyViewModelHarness plain;
  plain.model->setInputMode(InputMode::chinese);
  plain.queries->results["nihao"] = {chinese("你好", "ni hao", 5)};
  plain.queries->aiPinyin["nihao"] = "ni hao";
  plain.type("nihao");
  plain.settle();
  EXPECT_THAT(plain.shown(), ElementsAre("你好"));
}

TEST_F(KeyViewModelAIQuickPinyinTest, AResetCancelsThePendingTranslationCheck) {
  h.model->setInputMode(InputMode::chinesePreview);
  // Without readings no AI answer can change the list, so the translation requests counted below
  // come from the query and the re-check alone.
  h.queries->aiPinyin.clear();
  h.type("nihao");
  h.settle();
  ASSERT_EQ(h.translation->requests.size(), 1u);
  h.model->reset();
  h.clock->advance(std::chrono::milliseconds(300));
  h.settle();
  EXPECT_EQ(h.translation->requests.size(), 1u) << "the re-check was cancelled";

  // Without the reset it asks again after 0.3 s, and not when the first
  // candidate changed meanwhile.
  h.type("nihao");
  h.settle();
  // One request from the composition before the reset plus one from this one. The re-check 300 ms
  // later brings the third.
  ASSERT_EQ(h.translation->requests.size(), 2u);
  h.clock->advance(std::chrono::milliseconds(300));
  h.settle();
  EXPECT_EQ(h.translation->requests.size(), 3u);
}

}  // namespace
}  // namespace mivela
