// The explain runner against a chat provider on loopback and against the
// tiny local model: which path serves, what each receives, errors passed
// through, and cancelled runs that never call back.

#include "mivela/ai/PassageExplainer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "ai/TinyGguf.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/ModelProbe.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The defaults decide which way a request goes: through the chat client to the loopback server, or
// to the local model. Callbacks arrive while main_ is pumped on the test's own thread, which is
// what run() does.
class PassageExplainerRunTest : public ::testing::Test {
 protected:
  PassageExplainerRunTest() {
    main_.bindToCurrentThread();
    std::filesystem::create_directories(dir_ / "LLMModels");
    // The handler runs on a server thread while the test sets and reads the same fields, hence the
    // lock. It accepts any path and keeps only the last body.
    server_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::chrono::milliseconds delay{};
      {
        std::lock_guard lock(mutex_);
        ++hits_;
        body_ = req.body;
        res.status = status_;
        res.set_content(reply_, "application/json");
        delay = delay_;
      }
      // The lock is released before the wait, so hits() can already see the request while its
      // reply is still held back; the cancel test depends on this.
      std::this_thread::sleep_for(delay);
    });
    server_.start();
  }

  void answer(const std::string& content) {
    std::lock_guard lock(mutex_);
    status_ = 200;
    reply_ = json{{"choices", json::array({{{"message", {{"content", content}}}}})}}.dump();
  }
  void fail(int status, const std::string& body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    reply_ = body;
  }
  void useLocalModel(const std::string& name) {
    ASSERT_TRUE(defaults_->set(CustomAPIManager::kUseLocalModelKey, PropertyValue(true)));
    ASSERT_TRUE(defaults_->set(LocalLLMManager::kSelectedModelKey, PropertyValue(name)));
  }
  // Turns the callback into a return value by pumping main_ until the callback fills the slot. If
  // the limit passes first, the test is marked failed and a default result comes back, so callers
  // check ok() before they read the value.
  AIResult<std::string> run(const ExplainRequest& request, std::chrono::seconds limit = 10s) {
    std::optional<AIResult<std::string>> slot;
    auto task = explainer_.run(request, [&](AIResult<std::string> result) { slot = std::move(result); });
    EXPECT_TRUE(main_.pumpUntil([&] { return slot.has_value(); }, limit));
    return slot.value_or(AIResult<std::string>{});
  }
  int hits() {
    std::lock_guard lock(mutex_);
    return hits_;
  }
  json sentBody() {
    std::lock_guard lock(mutex_);
    return json::parse(body_);
  }

  // Members are built in this order and destroyed in reverse, and the order matters: the defaults
  // file lies in dir_, http_ and chat_ are given references to earlier members, and the explainer
  // gets a pointer to chat_.
  test::TempDir dir_;
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::open(dir_ / "defaults.sqlite");
  MainQueue main_;
  HttpClient http_{main_};
  test::LoopbackServer server_;
  std::shared_ptr<LocalLLMManager> local_ = LocalLLMManager::create(
      {.sharedDefaults = defaults_,
       .modelDirectory = dir_ / "LLMModels",
       .mainQueue = &main_,
       .contextSize = 8192,
       .probe = test::modelProbe()});
  CustomAPIManager chat_{{.http = &http_,
                          .mainQueue = &main_,
                          .sharedDefaults = defaults_,
                          .localModel = local_,
                          .providerOf = [](std::string_view) { return AIProvider::custom; },
                          .voicePrompt = [] { return std::string(); }}};
  int configLoads_ = 0;
  // The count becomes the model name, m1 then m2, so a request body shows which load it came from.
  // The lambda asks the server for its URL at load time, after the constructor body has started
  // it.
  PassageExplainer explainer_{{.sharedDefaults = defaults_,
                               .loadConfig =
                                   [this] {
                                     ++configLoads_;
                                     return AICustomConfig{.endpoint = server_.url("/v1/chat/completions"),
                                                           .apiKey = "k",
                                                           .model = "m" + std::to_string(configLoads_)};
                                   },
                               .chat = &chat_,
                               .localModel = local_}};
  // Guards the five fields below, which the server thread and the test thread share.
  std::mutex mutex_;
  int hits_ = 0;
  int status_ = 200;
  std::chrono::milliseconds delay_{};
  std::string reply_;
  std::string body_;
};

TEST_F(PassageExplainerRunTest, WithoutTheSettingTheProviderGetsOnlyTheTwoTexts) {
  answer("<think>x</think>{\"meaning\":\"m\"}");
  const auto request = PassageExplainer::analysisRequest("It rained.");
  auto result = run(request);
  ASSERT_TRUE(result.ok()) << result.error.description;
  EXPECT_EQ(*result.value, "<think>x</think>{\"meaning\":\"m\"}") << "the reply comes as sent";
  const auto body = sentBody();
  // The whole body is compared, so an added field, such as a token limit or a grammar, fails the
  // test as surely as a missing one.
  EXPECT_EQ(body, (json{{"model", "m1"},
                        {"messages", json::array({{{"role", "system"}, {"content", request.system}},
                                                  {{"role", "user"}, {"content", "It rained."}}})},
                        {"response_format", {{"type", "json_object"}}}}));

  // The configuration is loaded afresh for every request.
  ASSERT_TRUE(run(request).ok());
  EXPECT_EQ(sentBody()["model"], "m2");
}

TEST_F(PassageExplainerRunTest, ProviderErrorsArriveUnchanged) {
  fail(401, R"({"error":"bad key"})");
  const auto result = run(PassageExplainer::analysisRequest("It rained."));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error.domain, "CustomAPIManager");
  EXPECT_EQ(result.error.code, 401);
  EXPECT_EQ(result.error.description, R"(HTTP 401: {"error":"bad key"})");
}

TEST_F(PassageExplainerRunTest, ACancelledCloudRunNeverCallsBack) {
  answer("{}");
  {
    std::lock_guard lock(mutex_);
    delay_ = 300ms;
  }
  bool called = false;
  auto task = explainer_.run(PassageExplainer::analysisRequest("It rained."), [&](auto) { called = true; });
  // Cancelling waits until the server has the request, or the test might only show a run stopped
  // before it was sent. The 300 ms delay keeps the reply back meanwhile.
  ASSERT_TRUE(main_.pumpUntil([&] { return hits() > 0; }, 5s));
  task->cancel();
  EXPECT_TRUE(task->isCancelled());
  // The condition is never met, so this pumps for the full 800 ms, well past the 300 ms delay: a
  // reply let through would have time to set the flag.
  main_.pumpUntil([] { return false; }, 800ms);
  EXPECT_FALSE(called);
}

TEST_F(PassageExplainerRunTest, TheLocalModelIsHeldToTheAnalysisGrammar) {
  // The bias strongly favours the quotation mark wherever the grammar allows it, so strings tend
  // to close early and more replies fit the token budget.
  test::writeTinyGguf(dir_ / "LLMModels" / "tiny.gguf", {.quoteBias = 200.0f});
  useLocalModel("tiny.gguf");
  const auto request = PassageExplainer::analysisRequest("In many cases, the results remain uncertain.");

  // A cancelled local run finishes on the model's queue; its reply is
  // dropped. The queue is serial, so once the next run has answered, the
  // cancelled one's reply has come and gone.
  bool cancelledCalled = false;
  auto cancelled = explainer_.run({.system = "", .user = "hi", .maxTokens = 4, .grammar = R"(root ::= "{}")"},
                                  [&](auto) { cancelledCalled = true; });
  cancelled->cancel();

  // The tiny model's random text often runs into the token budget before the
  // grammar is complete (the sampler is seeded by the clock); such a reply is
  // cut short but still held to the grammar. About every second run comes out
  // whole, so one of twelve does all but surely.
  // A reply cut short may still decode, without its later fields; only a
  // whole one ends the tries.
  const auto whole = [](const std::optional<PassageExplainer::Reply>& r) {
    return r && r->meaning && r->chunks && r->structure && r->terms && r->examPoints;
  };
  std::optional<PassageExplainer::Reply> reply;
  // At about one whole reply in two, twelve misses in a row come about once in 4096 runs of this
  // test.
  for (int attempt = 0; attempt < 12 && !whole(reply); ++attempt) {
    const auto result = run(request, 60s);
    ASSERT_TRUE(result.ok()) << result.error.description.substr(0, 200);
    EXPECT_EQ(result.value->rfind("{", 0), 0u) << *result.value;
    reply = PassageExplainer::decodeReply(*result.value);
  }
  EXPECT_FALSE(cancelledCalled);
  ASSERT_TRUE(whole(reply)) << "no whole reply of twelve";
  // Random weights would not keep to these limits unaided, so they show that the grammar was in
  // force: at most 16 chunks, levels 0 to 2 and known role names.
  EXPECT_LE(reply->chunks->size(), 16u);
  for (const auto& layer : *reply->structure) EXPECT_TRUE(layer.level >= 0 && layer.level <= 2);
  for (const auto& chunk : *reply->chunks) EXPECT_TRUE(PassageAnalysis::role(chunk.role.value_or(""))) << *chunk.role;
  EXPECT_EQ(hits(), 0) << "nothing went to the provider";
}

// No such file was written, so the local path has to fail. Its error comes back as it is, and zero
// hits show that the runner did not fall back to the provider.
TEST_F(PassageExplainerRunTest, LocalErrorsArriveUnchanged) {
  useLocalModel("gone.gguf");
  const auto result = run(PassageExplainer::analysisRequest("It rained."));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error.description, "模型文件不存在：gone.gguf");
  EXPECT_EQ(hits(), 0);
}

TEST(PassageExplainerServices, AMissingCollaboratorIsRefused) {
  EXPECT_THROW(PassageExplainer({}), std::invalid_argument);
}

}  // namespace
}  // namespace mivela
