// The AI quick-pinyin candidate end to end: the composition model asks the
// real client, a loopback provider answers, and the answer joins the list
// second only for the input it was asked for; a provider that never answers
// holds up no key.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

#include "engine/KeyViewModelTestSupport.h"
#include "mivela/ai/CloudAIQuickPinyinManager.h"
#include "mivela/engine/AIQuickPinyin.h"
#include "mivela/platform/HttpClient.h"
#include "support/LoopbackServer.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using test::chinese;

class QuickPinyinTypingTest : public ::testing::Test {
 protected:
  QuickPinyinTypingTest() {
    server_.server().Post("/chat", [this](const httplib::Request& req, httplib::Response& res) {
      const auto pinyin = nlohmann::json::parse(req.body)["messages"][1]["content"].get<std::string>();
      std::unique_lock lock(mutex_);
      if (hang_) released_.wait_for(lock, 10s, [&] { return !hang_; });
      ++answered_;
      const std::string answer = pinyin == "ni hao" ? "你号" : "";
      res.set_content(nlohmann::json{{"choices", {{{"message", {{"content", answer}}}}}}}.dump(), "application/json");
    });
    server_.start();
    h.aiQuickPinyin = std::make_shared<AIQuickPinyin>(AIQuickPinyinOptions{
        .manager = manager_,
        .loadConfig = [this] { return AICustomConfig{.endpoint = server_.url("/chat"), .model = "quick"}; },
        .isTraditional = [] { return false; },
    });
    h.build();
    h.englishFlags->setAutoCapitalizationEnabled(false);
    h.model->setInputMode(InputMode::chinese);
    h.settle();
    h.queries->results["nihao"] = {chinese("你好", "ni hao", 5), chinese("拟好", "ni hao", 5)};
    h.queries->aiPinyin["nihao"] = "ni hao";
    h.queries->results["nihaom"] = {chinese("你好吗", "ni hao ma", 6)};
    h.queries->aiPinyin["nihaom"] = "ni hao m";
  }
  ~QuickPinyinTypingTest() override { release(); }

  void release() {
    {
      std::lock_guard lock(mutex_);
      hang_ = false;
    }
    released_.notify_all();
  }
  int answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }

  test::KeyViewModelHarness h{false};
  test::LoopbackServer server_;
  HttpClient http_{h.mainQueue};
  std::shared_ptr<CloudAIQuickPinyinManager> manager_ = std::make_shared<CloudAIQuickPinyinManager>(http_, h.mainQueue);
  std::mutex mutex_;
  std::condition_variable released_;
  bool hang_ = false;
  int answered_ = 0;
};

TEST_F(QuickPinyinTypingTest, TheAnswerJoinsSecondForItsOwnInputOnly) {
  h.type("nihao");
  h.settle();
  ASSERT_TRUE(h.mainQueue.pumpUntil([&] { return h.shown().size() == 3; }, 10s));
  EXPECT_EQ(h.shown(), (std::vector<std::string>{"你好", "你号", "拟好"}));

  // The next key asks again for its own input; that answer is refused (not
  // one ideograph per segment) and adds nothing. "你号" stays on show from
  // the composition's cache, as for any chosen-before candidate.
  h.type("m");
  h.settle();
  ASSERT_TRUE(h.mainQueue.pumpUntil([&] { return answered() == 2; }, 10s));
  h.mainQueue.pumpUntil([] { return false; }, 100ms);
  h.settle();
  EXPECT_EQ(h.shown(), (std::vector<std::string>{"你好吗", "你号"}));
}

TEST_F(QuickPinyinTypingTest, AHungProviderHoldsUpNoKey) {
  {
    std::lock_guard lock(mutex_);
    hang_ = true;
  }
  // Every key is handled and its candidates shown while the provider still
  // holds the first request: nothing on the typing path waits for it.
  h.type("nihao");
  h.settle();
  EXPECT_EQ(h.shown(), (std::vector<std::string>{"你好", "拟好"}));
  h.type("m");
  h.settle();
  EXPECT_EQ(h.shown(), std::vector<std::string>{"你好吗"});
  EXPECT_EQ(answered(), 0);
  release();
}

}  // namespace
}  // namespace mivela
