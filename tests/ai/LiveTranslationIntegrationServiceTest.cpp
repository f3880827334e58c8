/*
 * Drives the live translation service with candidate lists, selected text and learning records,
 * while each translator answer is held back until the test gives it. Requests pass through the
 * main queue, whose manual clock moves only in advance(), and end up in the held engine. answer()
 * completes one of those calls and pumps the queue, after which the cache, the failed texts and
 * the callbacks can be checked. Cloud AI requests are held the same way in aiRequests.
 */
#include "mivela/ai/LiveTranslationIntegrationService.h"

#include <gtest/gtest.h>

#include "ai/HeldTranslationEngine.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/ai/TranslationServiceViewModel.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/UserDefaults.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using Pairs = std::vector<TranslationResult>;
using Strings = std::vector<std::string>;

// A system translator that answers when the test says so.
using HeldEngine = test::HeldTranslationEngine;

Candidate word(std::string text, std::string pinyin = "pin") {
  return Candidate{.text = std::move(text), .pinyin = std::move(pinyin)};
}

// The service on the system path, whose translator answers when the test
// says so, on a main queue with a manual clock.
class LiveTranslationIntegrationServiceTest : public ::testing::Test {
 protected:
  LiveTranslationIntegrationServiceTest() {
    queue.bindToCurrentThread();
    // The hooks read the fixture's fields when they are called, so a test can change config or
    // aiHasKey after construction.
    service = LiveTranslationIntegrationService::create({
        .defaults = defaults,
        .mainQueue = &queue,
        .cloud = &cloud,
        .loadConfig = [this] { return config; },
        .center = &center,
        .aiHasKey = [this] { return aiHasKey; },
        .aiTranslate =
            [this](const std::string& text, const std::string&, const std::string&,
                   std::function<void(std::optional<std::string>)> completion) {
              aiRequests.push_back({text, std::move(completion)});
            },
    });
    service->setTranslationViewModel(bridge);
    service->onCandidatesWithTranslationsUpdate = [this](const std::vector<Candidate>& list,
                                                         const TranslationLists& translations) {
      delivered.push_back({list.size(), translations});
    };
    service->onAITranslationUpdate = [this] { ++aiUpdates; };
  }

  // Moving the clock and running what is due are separate steps, so the pump must follow.
  // advance(199ms) and then advance(1ms) test both sides of a 200 ms wait.
  void advance(std::chrono::milliseconds by) {
    clock->advance(by);
    queue.pump();
  }
  // The translator's answer to call `index`.
  void answer(std::size_t index, TranslationPairs pairs) {
    ASSERT_LT(index, engine->calls.size());
    engine->calls[index].completion({std::move(pairs), {}});
    queue.pump();
  }
  // Three results must be told apart: nullopt when the text has no entry, an empty list when it
  // was asked for without a usable translation, and a filled list when it was translated.
  std::optional<Strings> cached(const std::string& text) const { return service->cache().translations(text); }

  // Members are destroyed in reverse order, so the service reference goes before the bridge, the
  // queue and the clock, and the temporary directory goes last. Keep this order when adding a
  // member.
  test::TempDir dir;
  std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir / "defaults.sqlite");
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  MainQueue queue{clock};
  NotificationCenter center{&queue};
  HttpClient client{queue};
  CustomTranslationManager cloud{{.http = &client, .mainQueue = &queue, .postEngineFailed = [](std::string) {}}};
  TranslationCustomConfig config;
  bool aiHasKey = true;
  std::vector<std::pair<std::string, std::function<void(std::optional<std::string>)>>> aiRequests;
  int aiUpdates = 0;
  std::vector<std::pair<std::size_t, TranslationLists>> delivered;
  std::shared_ptr<HeldEngine> engine = std::make_shared<HeldEngine>();
  std::shared_ptr<TranslationServiceViewModel> bridge = TranslationServiceViewModel::create(
      {.mainQueue = &queue, .engine = engine, .postEngineFailed = [](std::string) {}});
  std::shared_ptr<LiveTranslationIntegrationService> service;
};

TEST_F(LiveTranslationIntegrationServiceTest, LanguagePairs) {
  struct Case {
    std::optional<std::string> target;  // none: the key is absent
    std::int64_t chineseOutputMode;
    std::string text;
    std::pair<std::string, std::string> pair;
  };
  // A text with one ideograph among Latin letters counts as Chinese, so ok好 goes from zh-Hans to
  // en. A target in the source's own language is replaced: en for hello gives zh-Hans, and zh-Hant
  // for 你好 gives en. With auto, English goes to zh-Hans, or to zh-Hant in output mode 1.
  const std::vector<Case> cases = {
      {"auto", 0, "你好", {"zh-Hans", "en"}},     {"auto", 0, "hello", {"en", "zh-Hans"}},
      {"auto", 1, "hello", {"en", "zh-Hant"}},    {"ja", 0, "hello", {"en", "ja"}},
      {"en", 0, "hello", {"en", "zh-Hans"}},      {"zh-Hant", 0, "你好", {"zh-Hans", "en"}},
      {"zh-Hant", 0, "hello", {"en", "zh-Hant"}}, {std::nullopt, 0, "hello", {"en", "zh-Hans"}},
      {std::nullopt, 0, "你好", {"zh-Hans", "en"}}, {"auto", 0, "ok好", {"zh-Hans", "en"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.value_or("(absent)") + " " + c.text);
    if (c.target) {
      defaults->set(KeyboardSettingsKeys::translationTargetLanguage, PropertyValue(*c.target));
    } else {
      defaults->removeObject(KeyboardSettingsKeys::translationTargetLanguage);
    }
    defaults->set(KeyboardSettingsKeys::chineseOutputMode, PropertyValue(c.chineseOutputMode));
    // The notification travels through the queue, so the post and the pump come before the
    // question; the service then answers with this case's settings, not those of the case before.
    center.post(std::string(LiveTranslationIntegrationService::kSettingsDidChange));
    queue.pump();
    EXPECT_EQ(service->languagePair(c.text), c.pair);
  }
}

TEST_F(LiveTranslationIntegrationServiceTest, SendsOnlyTheTranslatableOfTheFirstThreeCandidates) {
  // 好 and the symbol entry …… are passed over but still take two of the three places, which leaves
  // 你好 as the only text to send; 世界 is fourth.
  service->translateCandidates({word("好", "hao"), word("……", "symbols"), word("你好", "nihao"), word("世界")});
  advance(200ms);
  ASSERT_EQ(engine->calls.size(), 1u);
  EXPECT_EQ(engine->calls[0].texts, Strings{"你好"});
  EXPECT_EQ(engine->calls[0].source, "zh-Hans");
  EXPECT_EQ(engine->calls[0].target, "en");
}

TEST_F(LiveTranslationIntegrationServiceTest, OneBatchPerBurstForTheLastList) {
  // Each list restarts the 200 ms wait. The last one arrives at 200 ms, so nothing has been sent
  // at 399 ms and a single batch goes out at 400 ms.
  service->translateCandidates({word("你们")});
  advance(100ms);
  service->translateCandidates({word("你们好")});
  advance(100ms);
  service->translateCandidates({word("你们好吗")});
  advance(199ms);
  EXPECT_TRUE(engine->calls.empty());
  advance(1ms);
  ASSERT_EQ(engine->calls.size(), 1u);
  EXPECT_EQ(engine->calls[0].texts, Strings{"你们好吗"});
}

TEST_F(LiveTranslationIntegrationServiceTest, TheSystemPathSendsTheRestAfterTheFirstReplyAndMarksMissingTexts) {
  service->translateCandidates({word("你好"), word("世界"), word("中国")});
  advance(200ms);
  ASSERT_EQ(engine->calls.size(), 1u);
  EXPECT_EQ(engine->calls[0].texts, Strings{"你好"});
  answer(0, {{"你好", "hello"}});
  ASSERT_EQ(engine->calls.size(), 2u);
  EXPECT_EQ(engine->calls[1].texts, (Strings{"世界", "中国"}));
  // The reply repeats 世界 and omits 中国. The repeat adds no second translation, while the omitted
  // text gets an empty cache entry and joins the failed texts. Delivered lists keep the
  // candidates' positions, so 中国 is the empty third list.
  answer(1, {{"世界", "world"}, {"世界", "world"}});
  EXPECT_EQ(cached("你好"), Strings{"hello"});
  EXPECT_EQ(cached("世界"), Strings{"world"});
  EXPECT_EQ(cached("中国"), Strings{});
  EXPECT_EQ(service->translationFailedTexts(), std::set<std::string>{"中国"});
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].second, (TranslationLists{{"hello"}, {"world"}, {}}));
  // Only the failed text is asked again.
  service->translateCandidates({word("你好"), word("世界"), word("中国")});
  advance(200ms);
  ASSERT_EQ(engine->calls.size(), 3u);
  EXPECT_EQ(engine->calls[2].texts, Strings{"中国"});
}

TEST_F(LiveTranslationIntegrationServiceTest, AnEmptyTranslationIsMissingAndAskedAgain) {
  service->translateCandidates({word("你好"), word("世界")});
  advance(200ms);
  // Even a blank reply to the first text releases the call for the rest, or answer(1) would find
  // no call. An empty string and one of white space alone both count as missing.
  answer(0, {{"你好", ""}});
  answer(1, {{"世界", " \n"}});
  EXPECT_EQ(cached("你好"), Strings{});
  EXPECT_EQ(cached("世界"), Strings{});
  EXPECT_EQ(service->translationFailedTexts(), (std::set<std::string>{"你好", "世界"}));
  EXPECT_TRUE(delivered.empty()) << "no blank line in the bar";

  service->translateCandidates({word("你好"), word("世界")});
  advance(200ms);
  ASSERT_EQ(engine->calls.size(), 3u);
  EXPECT_EQ(engine->calls[2].texts, Strings{"你好"});
  answer(2, {{"你好", "hello"}});
  EXPECT_EQ(cached("你好"), Strings{"hello"});
}

TEST_F(LiveTranslationIntegrationServiceTest, AReplyAfterAResetChangesNothing) {
  service->translateCandidates({word("你好")});
  advance(200ms);
  service->resetSession();
  // The late completion still runs, but its session is over. The nullopt below shows that no entry
  // was made at all, unlike the empty list a failed text leaves.
  answer(0, {{"你好", "hello"}});
  EXPECT_EQ(cached("你好"), std::nullopt);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(LiveTranslationIntegrationServiceTest, ACacheOfMoreThan2000EntriesCollapsesToTheNewOne) {
  // 2000 entries are still allowed. The reply would bring the 2001st, so the old ones are dropped
  // and the size ends at 1.
  for (int i = 0; i < 2000; ++i) service->cache().store("词" + std::to_string(i), {"w"});
  service->translateCandidates({word("你好")});
  advance(200ms);
  answer(0, {{"你好", "hello"}});
  EXPECT_EQ(service->cache().size(), 1u);
  EXPECT_EQ(cached("你好"), Strings{"hello"});
}

TEST_F(LiveTranslationIntegrationServiceTest, MergingPutsTheNewListFirstWithoutRepeats) {
  service->cache().store("x", {"a", "c"});
  // The new list b, a, b comes first and loses its second b. Of the old list a, c only c is added,
  // because a is already there.
  service->mergeTranslations({word("x")}, TranslationLists{{"b", "a", "b"}});
  EXPECT_EQ(cached("x"), (Strings{"b", "a", "c"}));
}

TEST_F(LiveTranslationIntegrationServiceTest, AFailedTextComesBackWhenTheConfigurationChanges) {
  service->translateCandidates({word("你好")});
  advance(200ms);
  // An empty reply marks 你好 as failed. Without a reset a failed text is asked again with the next
  // list; after resetSession() it is not, so the call count stays at 1 until the configuration
  // changes.
  answer(0, {});
  EXPECT_EQ(cached("你好"), Strings{});
  service->resetSession();
  service->translateCandidates({word("你好")});
  advance(200ms);
  EXPECT_EQ(engine->calls.size(), 1u) << "a failure before the reset is not asked again";

  config.apiKey = "fixed";
  service->loadLanguageSettings();
  service->translateCandidates({word("你好")});
  advance(200ms);
  ASSERT_EQ(engine->calls.size(), 2u);
  EXPECT_EQ(engine->calls[1].texts, Strings{"你好"});
}

TEST_F(LiveTranslationIntegrationServiceTest, SelectedTextResultsAreCachedUntilTheTargetLanguageChanges) {
  std::vector<TranslationResult> results;
  service->onTranslationResultUpdate = [&](const TranslationResult& result) { results.push_back(result); };
  // Selected text has no 200 ms wait: pumping the queue without moving the clock is enough to
  // reach the engine.
  service->translateText("早上好");
  queue.pump();
  ASSERT_EQ(engine->calls.size(), 1u);
  answer(0, {{"早上好", "good morning"}});
  EXPECT_EQ(results, (std::vector<TranslationResult>{{"早上好", "good morning"}}));
  EXPECT_EQ(cached("早上好"), Strings{"good morning"});

  // Asked again, the text is answered from the cache.
  service->translateText("早上好");
  queue.pump();
  EXPECT_EQ(engine->calls.size(), 1u);
  EXPECT_EQ(results.size(), 2u);
  EXPECT_EQ(results.back(), (TranslationResult{"早上好", "good morning"}));

  // Into another language the cached translation is no answer.
  defaults->set(KeyboardSettingsKeys::translationTargetLanguage, PropertyValue(std::string("ja")));
  // A cache lookup names only the text, not the language, so a new target has to clear the entry.
  // Otherwise good morning would be returned as the Japanese answer.
  service->loadLanguageSettings();
  EXPECT_EQ(cached("早上好"), std::nullopt);
  service->translateText("早上好");
  queue.pump();
  ASSERT_EQ(engine->calls.size(), 2u);
  EXPECT_EQ(engine->calls[1].texts, Strings{"早上好"});
}

TEST(LiveTranslationIntegrationService, Sentences) {
  // Chinese text is judged by its ideographs, other text by its words. Four ideographs are too few
  // and seven are enough; three words are too few and four are enough. In the mixed line the two
  // ideographs decide, so its five English words do not make it a sentence.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"今天天气", false},        {"今天天气很好啊", true},        {"hello world", false},
      {"see you soon ok", true},  {"this is a long text 中文", false}, {"a b c", false},
  };
  for (const auto& [text, sentence] : cases) EXPECT_EQ(LiveTranslationIntegrationService::isSentence(text), sentence) << text;
  EXPECT_EQ(LiveTranslationIntegrationService::ideographs("a你b好"), "你好");
}

TEST_F(LiveTranslationIntegrationServiceTest, TheAISupplementKeepsOnlyTheNewestText) {
  defaults->set(KeyboardSettingsKeys::isAISupplementTranslationEnabled, PropertyValue(true));
  service->scheduleAISupplement("今天天气很好啊", 0ms);
  service->scheduleAISupplement("今天天气很好啊", 0ms);
  queue.pump();
  ASSERT_EQ(aiRequests.size(), 1u);
  service->scheduleAISupplement("明天会下雨吗", 0ms);
  queue.pump();
  ASSERT_EQ(aiRequests.size(), 2u);
  // The older text is answered after a newer one was requested, so its reply is dropped: nothing
  // is stored and the update callback is not called.
  aiRequests[0].second("The weather is nice today");
  queue.pump();
  EXPECT_FALSE(service->lastAITranslation());
  EXPECT_EQ(aiUpdates, 0);
  aiRequests[1].second("Will it rain tomorrow?");
  queue.pump();
  EXPECT_EQ(service->lastAITranslation(),
            (TranslationResult{"明天会下雨吗", "Will it rain tomorrow?"}));
  EXPECT_EQ(aiUpdates, 1);

  // The text already translated, a short text, and no key for the cloud AI
  // ask nothing.
  service->scheduleAISupplement("你好", 0ms);
  service->scheduleAISupplement("明天会下雨吗", 0ms);
  queue.pump();
  service->scheduleAISupplement("你好", 0ms);
  aiHasKey = false;
  service->scheduleAISupplement("这个周末去哪里玩", 0ms);
  queue.pump();
  EXPECT_EQ(aiRequests.size(), 2u);
  aiHasKey = true;
  service->scheduleAISupplement("这个周末去哪里玩呢", 0ms);
  queue.pump();
  EXPECT_EQ(aiRequests.size(), 3u);
}

TEST_F(LiveTranslationIntegrationServiceTest, TheAISupplementWaitsForTheFirstCandidateToSettle) {
  defaults->set(KeyboardSettingsKeys::isAISupplementTranslationEnabled, PropertyValue(true));
  service->translateCandidates({word("今天天气很好")});
  advance(100ms);
  service->translateCandidates({word("今天天气很好啊")});
  // The second list restarts the 300 ms wait at 100 ms, so the request is due at 400 ms and
  // carries the later text. The first text is never sent.
  advance(299ms);
  EXPECT_TRUE(aiRequests.empty());
  advance(1ms);
  ASSERT_EQ(aiRequests.size(), 1u);
  EXPECT_EQ(aiRequests[0].first, "今天天气很好啊");

  defaults->set(KeyboardSettingsKeys::isAISupplementTranslationEnabled, PropertyValue(false));
  service->translateCandidates({word("这个周末去哪里玩")});
  advance(300ms);
  EXPECT_EQ(aiRequests.size(), 1u);
}

TEST_F(LiveTranslationIntegrationServiceTest, LearningRecordsTakeACachedTranslationAtOnceOrAskForOne) {
  test::LexiconFixture fixture(dir / "keyboard.db");
  const auto nihao = fixture.addChinese({.word = "你好", .pinyin = "ni hao", .frequency = 600});
  PinyinRepository repository(PinyinRepositoryOptions{
      .databasePath = [path = fixture.path()](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
      .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
      .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
      .connectInBackground = false,
  });
  const auto pairs = [&] {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& row : fixture.database().query(
             "SELECT c.word AS cn, e.word AS en FROM learning_table l JOIN chinese_table c ON c.id = l.cn_id "
             "JOIN english_table e ON e.id = l.en_id ORDER BY l.id")) {
      result.emplace_back(*row.text("cn"), *row.text("en"));
    }
    return result;
  };

  // Blocks for the learning queue wait here until the test runs them.
  std::vector<std::function<void()>> learningQueue;
  const auto onLearningQueue = [&](std::function<void()> block) { learningQueue.push_back(std::move(block)); };
  service->cache().store("你好", {"hello", "hi"});
  // With a cached translation the pair is written before the call returns, without the learning
  // queue. Only the first of the two translations, hello, is recorded, and the existing row for 你好
  // is used.
  service->translateForLearningRecord("你好", repository, onLearningQueue);
  EXPECT_EQ(pairs(), (std::vector<std::pair<std::string, std::string>>{{"你好", "hello"}}));
  EXPECT_EQ(repository.chineseId("你好"), nihao);
  queue.pump();
  EXPECT_TRUE(engine->calls.empty());

  // An English word without a translation is asked for; the reply is stored
  // and cached; a reply that repeats the word stores nothing.
  service->translateForLearningRecord("world", repository, onLearningQueue);
  queue.pump();
  ASSERT_EQ(engine->calls.size(), 1u);
  // The reply only puts a block on the learning queue, so the second pair appears once that block
  // has run. It is stored Chinese word first, although the English word was the one asked for.
  answer(0, {{"world", "世界"}});
  EXPECT_EQ(pairs().size(), 1u) << "nothing written on the main thread";
  ASSERT_EQ(learningQueue.size(), 1u);
  learningQueue.front()();
  learningQueue.clear();
  EXPECT_EQ(pairs(), (std::vector<std::pair<std::string, std::string>>{{"你好", "hello"}, {"世界", "world"}}));
  EXPECT_EQ(cached("world"), Strings{"世界"});
  service->translateForLearningRecord("OK", repository, onLearningQueue);
  queue.pump();
  answer(1, {{"OK", "OK"}});
  // Whatever was queued is run before counting, so a count still at 2 shows that the echoed OK
  // wrote no pair.
  for (auto& block : learningQueue) block();
  EXPECT_EQ(pairs().size(), 2u);
}

}  // namespace
}  // namespace mivela
