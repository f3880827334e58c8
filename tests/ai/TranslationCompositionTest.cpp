// The composition model with the programs' translation service and a cloud
// provider on a loopback server: candidates reach the bar with their
// translations, and a failing provider leaves them on show without.

#include <gtest/gtest.h>

#include <atomic>

#include "engine/KeyViewModelTestSupport.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/ai/LiveTranslationIntegrationService.h"
#include "mivela/core/InputMode.h"
#include "support/LoopbackServer.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

// Members are declared so that whatever holds a pointer to another comes after it: the queue
// before the HTTP client, the cloud manager before the service, the service before the model.
// Delays follow the hand-moved clock, while replies arrive over a real socket, so the tests both
// advance the clock and pump the queue.
class TranslationCompositionTest : public ::testing::Test {
 protected:
  TranslationCompositionTest() {
    mainQueue.bindToCurrentThread();
    // The handler runs on a server thread, so the counter and the status it shares with the test
    // thread are atomic. The reply body stays the same whatever the status, so the status alone
    // separates the failing case from the good one.
    server.server().Post("/translate", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      lastBody = req.body;
      res.status = status;
      res.set_content(R"({"translations":["hello","mud"]})", "application/json");
    });
    server.start();
    config.provider = TranslationProvider::custom;
    config.endpoint = server.url("/translate");
    config.isCustomAPIEnabled = true;

    queries->results["nihao"] = {test::chinese("你好", "ni hao"), test::chinese("泥", "ni")};
    service = LiveTranslationIntegrationService::create(
        {.defaults = defaults, .mainQueue = &mainQueue, .cloud = &cloud, .loadConfig = [this] { return config; }});
    model = KeyViewModel::create(KeyViewModelServices{
        .defaults = defaults, .mainQueue = &mainQueue, .center = &center, .queryService = queries,
        .translationService = service});
    model->setInputMode(InputMode::chinesePreview);
    model->onCandidatesWithTranslationsUpdate = [this](const std::vector<Candidate>& list,
                                                       const TranslationLists& translations) {
      published.push_back({test::textsOf(list), translations});
    };
  }
  ~TranslationCompositionTest() override {
    // The model goes first, then one pump runs what is left on the main queue while the service,
    // the queues and the recorded lists still exist.
    model.reset();
    mainQueue.pump();
  }

  void settle() {
    // Query work can post to the main queue and main-queue blocks can start new queries, so the
    // two are drained in turn until a pump runs nothing. The cap of 50 rounds turns an endless
    // exchange into a failure.
    for (int round = 0; round < 50; ++round) {
      model->queryQueue().sync([] {});
      if (mainQueue.pump() == 0) return;
    }
    FAIL() << "the queues did not settle";
  }
  void typeAndWait(std::string_view letters) {
    // Letters are taken byte by byte, which suits ASCII input only. Settling after each one lets
    // the prefixes n, ni, nih and niha finish first; the scripted service holds results for nihao
    // alone.
    for (std::size_t i = 0; i < letters.size(); ++i) {
      model->appendInput(letters.substr(i, 1));
      settle();
    }
    // The debounce of the cloud path, then the composition model's own re-check.
    clock->advance(300ms);
    settle();
  }
  bool lastShowsHello() const {
    if (published.empty()) return false;
    const auto& [texts, translations] = published.back();
    return !texts.empty() && texts[0] == "你好" && !translations.empty() &&
           translations[0] == std::vector<std::string>{"hello"};
  }

  test::TempDir dir;
  std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir / "defaults.sqlite");
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  MainQueue mainQueue{clock};
  NotificationCenter center{&mainQueue};
  test::LoopbackServer server;
  std::atomic<int> hits{0};
  std::atomic<int> status{200};
  std::string lastBody;
  std::vector<std::string> reasons;
  HttpClient client{mainQueue};
  CustomTranslationManager cloud{{.http = &client,
                                  .mainQueue = &mainQueue,
                                  .postEngineFailed = [this](std::string reason) { reasons.push_back(reason); },
                                  .timeout = 5s}};
  TranslationCustomConfig config;
  std::shared_ptr<test::ScriptedQueryService> queries = std::make_shared<test::ScriptedQueryService>();
  std::shared_ptr<LiveTranslationIntegrationService> service;
  std::shared_ptr<KeyViewModel> model;
  std::vector<std::pair<std::vector<std::string>, TranslationLists>> published;
};

TEST_F(TranslationCompositionTest, TypingPublishesTheCandidatesWithTheirTranslation) {
  typeAndWait("nihao");
  // Settling stops as soon as a pump finds nothing to run, which can be before the reply has
  // crossed the socket, so the test pumps until the translation is published.
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return lastShowsHello(); }, 10s));
  EXPECT_EQ(published.back().first, (std::vector<std::string>{"你好", "泥"}));
  // One request, although the composition model asked again while it ran.
  clock->advance(300ms);
  settle();
  EXPECT_EQ(hits.load(), 1);
  EXPECT_NE(lastBody.find(R"("q":["你好"])"), std::string::npos) << lastBody;
  EXPECT_EQ(service->cache().translations("你好"), std::vector<std::string>{"hello"});
}

TEST_F(TranslationCompositionTest, AFailingProviderLeavesTheCandidatesWithoutTranslations) {
  status = 401;
  typeAndWait("nihao");
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return !reasons.empty(); }, 10s));
  // The condition never holds, so this pumps for the full 100 ms and lets a late publication or a
  // second failure show up. The one-element list expected below would catch a repeated post.
  mainQueue.pumpUntil([] { return false; }, 100ms);
  clock->advance(300ms);
  settle();
  EXPECT_EQ(reasons, std::vector<std::string>{"api_auth"});
  EXPECT_EQ(test::textsOf(model->displayedCandidates()), (std::vector<std::string>{"你好", "泥"}));
  ASSERT_FALSE(published.empty());
  for (const auto& [texts, translations] : published) {
    for (const auto& list : translations) EXPECT_TRUE(list.empty());
  }
}

}  // namespace
}  // namespace mivela
