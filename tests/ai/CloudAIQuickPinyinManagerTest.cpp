/*
 * Sends pinyin to a loopback chat provider and checks which replies the manager lets through as
 * Chinese text. The "/chat" route answers at once with the text and status set by the test, while
 * "/hung" holds a request until the fixture is torn down, which exercises the time limit and
 * cancelling. The handlers share their fields with the test under mutex_, and results are awaited
 * by pumping main_. A refused reply and a failed request look the same to the caller: nullopt.
 */
#include "mivela/ai/CloudAIQuickPinyinManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "support/LoopbackServer.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

class CloudAIQuickPinyinManagerTest : public ::testing::Test {
 protected:
  CloudAIQuickPinyinManagerTest() {
    main_.bindToCurrentThread();
    server_.server().Post("/chat", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      body_ = req.body;
      authorization_ = req.get_header_value("Authorization");
      res.status = status_;
      res.set_content(json{{"choices", json::array({{{"message", {{"content", answer_}}}}})}}.dump(), "application/json");
    });
    // wait_for gives up mutex_ while it sleeps, so the test can still take the lock. Its 10 s
    // outlast the manager's 3 s limit, so the limit is what ends the request.
    server_.server().Post("/hung", [this](const httplib::Request&, httplib::Response&) {
      std::unique_lock lock(mutex_);
      released_.wait_for(lock, 10s, [&] { return release_; });
    });
    server_.start();
  }
  // Runs before the members are destroyed, so handlers still held in "/hung" are let go instead of
  // sitting out their 10 s. release_ changes under the lock so that a waiter cannot miss the
  // notification between its check and its sleep.
  ~CloudAIQuickPinyinManagerTest() override {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }

  // The default pinyin has five segments (wo, jin, tia, xiu, j), so an acceptable answer has five
  // ideographs.
  std::optional<std::string> convert(const std::string& answer, const std::string& pinyin = "wo jin tia xiu j",
                                     int status = 200, bool traditional = false) {
    {
      // The lock ends with this block; held during the wait below, it would keep the handler from
      // answering.
      std::lock_guard lock(mutex_);
      answer_ = answer;
      status_ = status;
    }
    bool done = false;
    std::optional<std::string> result;
    auto task = manager_.convert(pinyin, traditional, config_, [&](std::optional<std::string> r) {
      result = std::move(r);
      done = true;
    });
    // A callback that never comes also leaves result as nullopt, so this expectation is what tells
    // a timeout from a refusal.
    EXPECT_TRUE(main_.pumpUntil([&] { return done; }, 10s));
    return result;
  }

  MainQueue main_;
  HttpClient http_{main_};
  test::LoopbackServer server_;
  CloudAIQuickPinyinManager manager_{http_, main_};
  AICustomConfig config_{.endpoint = "", .apiKey = "", .model = "fast", .systemPrompt = "", .outputCount = 3};
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::string answer_;
  int status_ = 200;
  std::string body_;
  std::string authorization_;
};

TEST_F(CloudAIQuickPinyinManagerTest, AcceptsOneIdeographPerSegmentOnly) {
  config_.endpoint = server_.url("/chat");
  EXPECT_EQ(convert("我今天休假"), "我今天休假");
  // The whole body is compared, so neither the config's outputCount of 3 nor its empty system
  // prompt may show up; the manager's own prompt is sent.
  EXPECT_EQ(json::parse(body_), (json{{"model", "fast"},
                                      {"temperature", 0},
                                      {"max_tokens", 64},
                                      {"messages", json::array({{{"role", "system"}, {"content", CloudAIQuickPinyinManager::systemPrompt(false)}},
                                                                {{"role", "user"}, {"content", "wo jin tia xiu j"}}})}}));
  EXPECT_EQ(authorization_, "Bearer");  // "Bearer " with the empty key, its blank trimmed by the server
  EXPECT_EQ(convert(" \n我今天休假\n"), "我今天休假");
  EXPECT_EQ(convert("我今天休假。"), std::nullopt);
  EXPECT_EQ(convert("我今天休"), std::nullopt);
  // Five characters for five segments, so the count fits and only the range of the characters can
  // cause the refusal.
  EXPECT_EQ(convert("㐀㐁㐂㐃㐄"), std::nullopt) << "Extension A";
  EXPECT_EQ(convert("我今天休j"), std::nullopt);
  // The same text was accepted above with status 200; here the status alone refuses it.
  EXPECT_EQ(convert("我今天休假", "wo jin tia xiu j", 429), std::nullopt);
  EXPECT_EQ(convert("", ""), std::nullopt);
  config_.endpoint = "not a url";
  EXPECT_EQ(convert("我今天休假"), std::nullopt);

  EXPECT_NE(CloudAIQuickPinyinManager::systemPrompt(true).find("1.只输出繁体汉字"), std::string::npos);
  EXPECT_NE(CloudAIQuickPinyinManager::systemPrompt(false).find("1.只输出简体汉字"), std::string::npos);
  EXPECT_FALSE(CloudAIQuickPinyinManager::containsNonIdeograph(""));
}

TEST_F(CloudAIQuickPinyinManagerTest, AHungProviderNeitherBlocksNorOutlivesItsLimitAndACancelIsSilent) {
  config_.endpoint = server_.url("/hung");
  bool timedOut = false;
  // Starts with a value so that the nullopt expected later can only have come from the callback.
  std::optional<std::string> answer = "unset";
  // convert returns while the provider holds the request: nothing waits on it.
  auto task = manager_.convert("ni hao", false, config_, [&](std::optional<std::string> r) {
    answer = std::move(r);
    timedOut = true;
  });
  EXPECT_FALSE(timedOut);
  bool cancelledRan = false;
  auto cancelled = manager_.convert("ni hao", false, config_, [&](std::optional<std::string>) { cancelledRan = true; });
  cancelled.cancel();
  // The 3 s limit ends the first with nothing.
  ASSERT_TRUE(main_.pumpUntil([&] { return timedOut; }, 10s));
  EXPECT_EQ(answer, std::nullopt);
  // The predicate is never true, so this pumps for the full 100 ms and gives a callback that
  // survived the cancel its chance to run.
  main_.pumpUntil([] { return false; }, 100ms);
  EXPECT_FALSE(cancelledRan);
}

}  // namespace
}  // namespace mivela
