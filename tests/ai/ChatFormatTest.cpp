// Every AI feature that asks a cloud chat provider, in each provider format:
// the request that reaches a real loopback server (path, credentials header,
// body) and the reply read back.

#include "ChatFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>

#include "mivela/ai/AIExpressionManager.h"
#include "mivela/ai/CloudAIQuickPinyinManager.h"
#include "mivela/ai/CustomAPIManager.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Every config carries this key, so a request shows it either as "Bearer sk-test-key" or bare in
// x-api-key, depending on the format.
constexpr const char* kKey = "sk-test-key";

// Chooses the provider by the end of the endpoint alone, so the loopback server's host and port
// play no part. Anything that does not end in "/v1/messages" counts as openai.
AIProvider providerOf(std::string_view endpoint) {
  return endpoint.ends_with("/v1/messages") ? AIProvider::claude : AIProvider::openai;
}

// The server's handler and the test run on different threads: the handler stores the request and
// reads the answer under mutex_, and the helpers below take the same lock. Results are awaited by
// pumping main_.
class ChatFormatTest : public ::testing::Test {
 public:
  ChatFormatTest() {
    // The tests pump main_ from this thread, so it is bound here before any request is made.
    main_.bindToCurrentThread();
    // The pattern takes every path, so a request sent to the wrong one is still recorded and shows
    // up as a failed path comparison instead of a missing reply.
    server_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      received_ = req;
      const bool anthropic = req.path == "/v1/messages";
      // The shape of the reply follows the path that was really requested. answer_ goes in as a
      // JSON string, so an answer that is itself JSON is escaped here and must be parsed a second
      // time by the feature.
      const json reply = anthropic ? json{{"content", json::array({{{"type", "text"}, {"text", answer_}}})}}
                                   : json{{"choices", json::array({{{"message", {{"content", answer_}}}}})}};
      res.set_content(reply.dump(), "application/json");
    });
    server_.start();
  }

  // outputCount is 2 to match the s1 and s2 of the role template answer below.
  AICustomConfig config(const std::string& path) {
    return {.endpoint = server_.url(path), .apiKey = kKey, .model = "m1", .systemPrompt = "Role.", .outputCount = 2};
  }
  // Returns a copy, so the caller can inspect the request after the lock is released.
  httplib::Request received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  void answer(std::string text) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(text);
  }

  test::TempDir dir_;
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::open(dir_ / "defaults.sqlite");
  // http_ and the managers below refer to main_, so it must stay declared ahead of them: members
  // are built in this order and destroyed in reverse.
  MainQueue main_;
  HttpClient http_{main_};
  test::LoopbackServer server_;
  CustomAPIManager chat_{{.http = &http_,
                          .mainQueue = &main_,
                          .sharedDefaults = defaults_,
                          .localModel = nullptr,
                          .providerOf = providerOf,
                          .voicePrompt = [] { return std::string("Clean up."); }}};
  CloudAIQuickPinyinManager quickPinyin_{http_, main_, providerOf};
  AIExpressionManager expressions_{
      {.sharedDefaults = defaults_,
       .httpClient = &http_,
       .mainQueue = &main_,
       .localModel = LocalLLMManager::create({.sharedDefaults = defaults_, .modelDirectory = {}, .mainQueue = &main_}),
       .providerOf = providerOf}};
  std::mutex mutex_;
  httplib::Request received_;
  std::string answer_;
};

// Runs six features against two paths, twelve requests one after another. Each is awaited before
// received() is read, so the recorded request belongs to the feature just run.
TEST_F(ChatFormatTest, EveryFeatureSpeaksTheFormatOfItsProvider) {
  // Each feature: the answer the server gives, and a call that sends one
  // request and tells whether the reply was read.
  struct Feature {
    std::string name;
    std::string answer;
    std::function<bool(ChatFormatTest&, const AICustomConfig&)> run;
  };
  // done is taken by reference so that the predicate sees the callback's write; a copy would stay
  // false until the 10 s limit.
  const auto waitFor = [](ChatFormatTest& test, const bool& done) {
    EXPECT_TRUE(test.main_.pumpUntil([&] { return done; }, 10s));
  };
  const std::vector<Feature> features = {
      {"role template (AI panel)", R"({"s1":"一","s2":"二"})",
       [&](ChatFormatTest& t, const AICustomConfig& c) {
         bool done = false, ok = false;
         // A size of 2 shows that both s1 and s2 were read, not merely that some reply arrived.
         t.chat_.generate(c, "input", nullptr, [&](auto r) { ok = r.ok() && r.value->size() == 2; done = true; });
         waitFor(t, done);
         return ok;
       }},
      {"voice clean-up", R"({"optimized_text":"好的"})",
       [&](ChatFormatTest& t, const AICustomConfig& c) {
         bool done = false, ok = false;
         // ok() is tested first because value is dereferenced right after it.
         t.chat_.optimizeVoiceText(c, "嗯好的", nullptr, [&](auto r) { ok = r.ok() && r.value->front() == "好的"; done = true; });
         waitFor(t, done);
         return ok;
       }},
      {"grammar check", R"({"corrected":"He goes to school."})",
       [&](ChatFormatTest& t, const AICustomConfig& c) {
         bool done = false, ok = false;
         // Compares the text instead of asking ok(): an empty reply makes correctEnglish succeed
         // with the input unchanged, which would look like a reading. An empty optional simply
         // compares unequal.
         t.chat_.correctEnglish(c, "he go school", [&](auto r) { ok = r.value == "He goes to school."; done = true; });
         waitFor(t, done);
         return ok;
       }},
      {"supplement translation", R"({"translated":"hello"})",
       [&](ChatFormatTest& t, const AICustomConfig& c) {
         bool done = false, ok = false;
         t.chat_.translate(c, "你好", "zh-Hans", "en", [&](auto r) { ok = r.ok(); done = true; });
         waitFor(t, done);
         return ok;
       }},
      {"quick pinyin", "你好",
       [&](ChatFormatTest& t, const AICustomConfig& c) {
         bool done = false, ok = false;
         // "ni hao" has two segments and the answer two ideographs, so it passes the manager's
         // check of one ideograph per segment.
         auto handle = t.quickPinyin_.convert("ni hao", false, c, [&](std::optional<std::string> r) {
           ok = r == "你好";
           done = true;
         });
         waitFor(t, done);
         return ok;
       }},
      {"AI expressions", "Hello there.\nHi.\nGood day to you.",
       [&](ChatFormatTest& t, const AICustomConfig& c) {
         bool done = false, ok = false;
         // The answer holds three lines, and a size of 3 shows that it was split into one
         // expression per line.
         auto task = t.expressions_.requestExpressions("你好", false, "en", c, [&](auto r) {
           ok = r.has_value() && r->size() == 3;
           done = true;
         });
         waitFor(t, done);
         return ok;
       }},
  };
  // The path decides both sides at once: providerOf derives the provider from it, and the handler
  // derives the reply's shape.
  for (const std::string path : {"/v1/chat/completions", "/v1/messages"}) {
    const bool anthropic = path == "/v1/messages";
    for (const auto& feature : features) {
      SCOPED_TRACE(path + " " + feature.name);
      // Must come before run, because the handler reads the answer when the request arrives.
      answer(feature.answer);
      // Stops the test at the first unread reply, since the checks below might otherwise look at
      // the request of the feature before.
      ASSERT_TRUE(feature.run(*this, config(path))) << "the reply was not read";
      const auto request = received();
      EXPECT_EQ(request.path, path);
      EXPECT_EQ(request.get_header_value("Content-Type"), "application/json");
      // With exceptions turned off, a malformed body parses to a discarded value, so the next
      // assertion fails and prints the body instead of the parser throwing.
      const json body = json::parse(request.body, nullptr, false);
      ASSERT_TRUE(body.is_object()) << request.body;
      EXPECT_EQ(body["model"], "m1");
      const json& messages = body["messages"];
      if (anthropic) {
        EXPECT_EQ(request.get_header_value("x-api-key"), kKey);
        EXPECT_EQ(request.get_header_value("anthropic-version"), "2023-06-01");
        // The two credentials headers exclude each other, so each branch also checks that the
        // other format's header is absent.
        EXPECT_FALSE(request.has_header("Authorization"));
        // This format carries the system prompt in a top-level field, which is why messages holds
        // the user's turn alone.
        EXPECT_TRUE(body["system"].is_string() && !body["system"].get<std::string>().empty());
        EXPECT_TRUE(body["max_tokens"].is_number_integer());
        EXPECT_FALSE(body.contains("response_format"));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]["role"], "user");
      } else {
        EXPECT_EQ(request.get_header_value("Authorization"), std::string("Bearer ") + kKey);
        EXPECT_FALSE(request.has_header("x-api-key"));
        EXPECT_FALSE(body.contains("system"));
        // Here the system prompt is the first message, so there are two. The size is asserted
        // before the entries are indexed.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0]["role"], "system");
        EXPECT_EQ(messages[1]["role"], "user");
      }
    }
  }
}

// Checks the decoder on its own, without a server.
TEST(ChatFormatDecoding, RepliesOfEachFormat) {
  EXPECT_EQ(decodeChatReply(ChatFormat::anthropicMessages, R"({"content":[{"type":"text","text":"hi"}]})").text, "hi");
  EXPECT_EQ(decodeChatReply(ChatFormat::chatCompletions, R"({"choices":[{"message":{"content":"hi"}}]})").text, "hi");
  // An empty choices array has the right shape but no text, so the text is empty.
  EXPECT_EQ(decodeChatReply(ChatFormat::chatCompletions, R"({"choices":[]})").text, "");
  // One format's reply is no reply of the other.
  EXPECT_FALSE(decodeChatReply(ChatFormat::chatCompletions, R"({"content":[{"type":"text","text":"hi"}]})").ok());
  EXPECT_FALSE(decodeChatReply(ChatFormat::anthropicMessages, R"({"choices":[{"message":{"content":"hi"}}]})").ok());
  // Input that is not JSON is reported through ok() and does not throw.
  EXPECT_FALSE(decodeChatReply(ChatFormat::anthropicMessages, "not json").ok());
}

}  // namespace
}  // namespace mivela
