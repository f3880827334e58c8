/*
 * Exercises the chat features of CustomAPIManager against a loopback provider: the exact request
 * per format, how each feature reads good, empty and failed replies, and when the local model
 * takes over. A test sets the next reply, calls a helper that starts one request and pumps main_
 * until its callback fills a slot, then inspects the result and what the server recorded. The
 * manager and the local model share one defaults store, so a setting written by a test is seen by
 * both. The hit counter shows when a request must not have left at all.
 */
#include "mivela/ai/CustomAPIManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <mutex>

#include "ai/TinyGguf.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/ModelProbe.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// A chat provider on loopback: answers every POST with the reply set last
// and records what it received.
class CustomAPIManagerTest : public ::testing::Test {
 protected:
  CustomAPIManagerTest() {
    main_.bindToCurrentThread();
    server_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Counted so that tests can show that a call was answered without contacting the provider.
      ++hits_;
      body_ = req.body;
      headers_ = req.headers;
      res.status = status_;
      res.set_content(reply_, "application/json");
    });
    server_.start();
  }

  // With status 200 the content is wrapped as a chat completions message; with another status it
  // becomes the raw error body.
  void answer(const std::string& content, int status = 200) {
    std::lock_guard lock(mutex_);
    status_ = status;
    reply_ = status == 200 ? json{{"choices", json::array({{{"message", {{"content", content}}}}})}}.dump() : content;
  }
  // For replies that need another shape, such as the Anthropic format or an empty choices array.
  void answerRaw(const std::string& reply) {
    std::lock_guard lock(mutex_);
    status_ = 200;
    reply_ = reply;
  }
  AICustomConfig config(std::int64_t count = 3) {
    return {.endpoint = server_.url("/v1/chat"), .apiKey = "", .model = "m1", .systemPrompt = "Role.", .outputCount = count};
  }
  // The callback fills the slot while main_ is pumped. If it never does, the expectation fails and
  // a default result is returned, so the caller does not dereference an empty optional.
  template <typename T>
  AIResult<T> wait(std::optional<AIResult<T>>& slot) {
    EXPECT_TRUE(main_.pumpUntil([&] { return slot.has_value(); }, 10s));
    return slot.value_or(AIResult<T>{});
  }
  AIResult<std::string> chat(const AICustomConfig& config) {
    std::optional<AIResult<std::string>> slot;
    // The callback writes to slot by reference, so each of these helpers must wait before it
    // returns.
    manager_.sendChat(config, "sys", "user text", [&](AIResult<std::string> r) { slot = std::move(r); });
    return wait(slot);
  }
  AIResult<std::vector<std::string>> generate(const AICustomConfig& config) {
    std::optional<AIResult<std::vector<std::string>>> slot;
    manager_.generate(config, "input", nullptr, [&](auto r) { slot = std::move(r); });
    return wait(slot);
  }
  AIResult<std::vector<std::string>> voice(const AICustomConfig& config) {
    std::optional<AIResult<std::vector<std::string>>> slot;
    manager_.optimizeVoiceText(config, "嗯那个", nullptr, [&](auto r) { slot = std::move(r); });
    return wait(slot);
  }
  AIResult<std::string> correct(const AICustomConfig& config) {
    std::optional<AIResult<std::string>> slot;
    manager_.correctEnglish(config, "he go school", [&](auto r) { slot = std::move(r); });
    return wait(slot);
  }
  AIResult<std::string> translate(const AICustomConfig& config) {
    std::optional<AIResult<std::string>> slot;
    manager_.translate(config, "你好", "zh-Hans", "en", [&](auto r) { slot = std::move(r); });
    return wait(slot);
  }
  std::string header(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto it = headers_.find(name);
    return it == headers_.end() ? "<none>" : it->second;
  }
  json sentBody() {
    std::lock_guard lock(mutex_);
    return json::parse(body_);
  }

  test::TempDir dir_;
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::open(dir_ / "defaults.sqlite");
  MainQueue main_;
  HttpClient http_{main_};
  test::LoopbackServer server_;
  std::shared_ptr<LocalLLMManager> local_ =
      LocalLLMManager::create({.sharedDefaults = defaults_,
                               .modelDirectory = dir_ / "LLMModels",
                               .mainQueue = &main_,
                               .contextSize = 256,
                               .probe = test::modelProbe()});
  CustomAPIManager manager_{{.http = &http_,
                             .mainQueue = &main_,
                             .sharedDefaults = defaults_,
                             .localModel = local_,
                             .providerOf = [this](std::string_view endpoint) {
                               return endpoint.ends_with("/v1/messages") ? AIProvider::claude : AIProvider::custom;
                             },
                             .voicePrompt = [] { return std::string("Clean up."); }}};
  std::mutex mutex_;
  int hits_ = 0;
  int status_ = 200;
  std::string reply_;
  std::string body_;
  httplib::Headers headers_;
};

TEST_F(CustomAPIManagerTest, SendsTheExactBodyAndHeadersPerFormat) {
  // Created before the first request, so the log checks at the end cover both exchanges.
  LogCapture logs;
  answer("reply text");
  auto result = chat(config());
  ASSERT_TRUE(result.ok()) << result.error.description;
  EXPECT_EQ(*result.value, "reply text");
  // Sent as "Bearer " with the empty key; the server trims the blank that
  // ends a header value, as HTTP lets it.
  EXPECT_EQ(header("Authorization"), "Bearer");
  EXPECT_EQ(header("Content-Type"), "application/json");
  // Compares parsed JSON, so the order of keys does not matter but a missing or extra field fails.
  EXPECT_EQ(sentBody(), json::parse(R"({"model":"m1","messages":[{"role":"system","content":"sys"},
      {"role":"user","content":"user text"}],"response_format":{"type":"json_object"}})"));

  answerRaw(R"({"content":[{"type":"text","text":"from claude"}]})");
  auto claude = config();
  claude.endpoint = server_.url("/v1/messages");
  claude.apiKey = "sk-secret";
  result = chat(claude);
  ASSERT_TRUE(result.ok()) << result.error.description;
  EXPECT_EQ(*result.value, "from claude");
  EXPECT_EQ(header("x-api-key"), "sk-secret");
  EXPECT_EQ(header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(header("Authorization"), "<none>");
  // No response_format is sent in this format, max_tokens is 1024, and the system text moves out
  // of messages.
  EXPECT_EQ(sentBody(), json::parse(R"({"model":"m1","max_tokens":1024,"system":"sys",
      "messages":[{"role":"user","content":"user text"}]})"));
  // Neither the key nor the text of a reply may reach the log.
  EXPECT_FALSE(logs.contains("sk-secret"));
  EXPECT_FALSE(logs.contains("from claude"));
}

TEST_F(CustomAPIManagerTest, FailuresAndEmptyReplies) {
  answer("bad key", 401);
  auto result = chat(config());
  EXPECT_EQ(result.error.code, 401);
  EXPECT_EQ(result.error.domain, "CustomAPIManager");
  // The status serves as the error code and is repeated in the description ahead of the provider's
  // own text.
  EXPECT_EQ(result.error.description, "HTTP 401: bad key");

  auto noEndpoint = config();
  noEndpoint.endpoint = "";
  const int before = hits_;
  EXPECT_EQ(chat(noEndpoint).error.code, -1000);
  // "appleai" is a reserved endpoint value and no URL; it ends in an error without a request.
  noEndpoint.endpoint = "appleai";
  EXPECT_EQ(chat(noEndpoint).error.description, "The on-device model is not available on this system");
  EXPECT_EQ(hits_, before) << "nothing sent";

  // A well-formed reply without text is not an error for sendChat, which yields an empty string.
  // The features differ in what they make of it: generate fails, correctEnglish returns its input,
  // translate gives an empty string and voice an empty list.
  answerRaw(R"({"choices":[]})");
  EXPECT_EQ(chat(config()).value, "");
  EXPECT_FALSE(generate(config()).ok());
  EXPECT_EQ(correct(config()).value, "he go school");
  EXPECT_EQ(translate(config()).value, "");
  EXPECT_EQ(voice(config()).value, std::vector<std::string>{});
}

TEST_F(CustomAPIManagerTest, GenerateReadsTheKeysInOrderAndClampsTheCount) {
  // The count is clamped to 1 through 10: 0 still asks for s1, and 25 below asks for s1 to s10.
  EXPECT_EQ(CustomAPIManager::buildTemplatePrompt(config(0)).second, std::vector<std::string>{"s1"});
  const auto [prompt, keys] = CustomAPIManager::buildTemplatePrompt(config(25));
  EXPECT_EQ(keys.size(), 10u);
  EXPECT_EQ(keys.back(), "s10");
  EXPECT_EQ(prompt, "Role.\nBased on the instructions above, generate 10 different results for the user's input.\n"
                    "Output strictly in JSON format using only these keys: \"s1\", \"s2\", \"s3\", \"s4\", \"s5\", "
                    "\"s6\", \"s7\", \"s8\", \"s9\", \"s10\". Each value is one result string.\nDo not include markdown "
                    "code blocks.");

  // Results follow the order of the requested keys and not that of the reply, so s1 comes first.
  // The unrequested x is dropped, and the missing s3 is no error.
  answer(R"({"s2":"b","s1":"a","x":"c"})");
  EXPECT_EQ(generate(config()).value, (std::vector<std::string>{"a", "b"}));
  // Empty results are left out, so the list can be shorter than the count and positions do not map
  // to keys.
  answer(R"({"s1":"","s2":"b"})");
  EXPECT_EQ(generate(config()).value, (std::vector<std::string>{"b"}));
  // A value that is not a string is skipped, which leaves no result here, and generate treats that
  // as a failure.
  answer(R"({"s1":1})");
  EXPECT_FALSE(generate(config()).ok());
  answer(R"({"translated":1})");
  EXPECT_EQ(translate(config()).value, "");
  answer(R"({"translated":"  Hello \n"})");
  EXPECT_EQ(translate(config()).value, "Hello");
  answer(R"({"corrected":" He goes to school. "})");
  EXPECT_EQ(correct(config()).value, "He goes to school.");
  // Voice text may come back as plain text instead of JSON; then the surrounding whitespace,
  // backticks and quotes are stripped.
  answer("`\"cleaned text\"`\n");
  EXPECT_EQ(voice(config()).value, std::vector<std::string>{"cleaned text"});
  answer(R"({"optimized_text":"整理后"})");
  EXPECT_EQ(voice(config()).value, std::vector<std::string>{"整理后"});
}

TEST_F(CustomAPIManagerTest, TheLocalSettingRoutesToTheLocalModel) {
  ASSERT_TRUE(defaults_->set(CustomAPIManager::kUseLocalModelKey, PropertyValue(true)));
  const int before = hits_;
  const auto result = generate(config());
  // The description asks the user to choose a model, which shows that the request reached the
  // local manager, where none is selected.
  EXPECT_EQ(result.error.description, "未选择模型，请先在设置里下载并选用一个模型");
  EXPECT_EQ(hits_, before);
  // English correction always goes to the provider.
  answer(R"({"corrected":"ok"})");
  EXPECT_EQ(correct(config()).value, "ok");
}

// Covers a request that was accepted for the local model while the setting was on and gets its
// turn after it was switched off.
TEST_F(CustomAPIManagerTest, SwitchedOffWhileWaitingForTheModelSaysTheOfflineModelIsOff) {
  std::filesystem::create_directories(dir_ / "LLMModels");
  test::writeTinyGguf(dir_ / "LLMModels" / "tiny.gguf");
  ASSERT_TRUE(defaults_->set(LocalLLMManager::kSelectedModelKey, PropertyValue(std::string("tiny.gguf"))));
  ASSERT_TRUE(defaults_->set(CustomAPIManager::kUseLocalModelKey, PropertyValue(true)));
  // A request ahead holds the model queue until the setting is off.
  std::promise<void> release;
  // share() makes the future copyable, so the lambda that captures it can be copied too.
  auto released = release.get_future().share();
  std::optional<LocalLLMResult> ahead;
  local_->generate("", "hi", std::nullopt, 1, [released] { released.wait(); return true; }, nullptr,
                   [&](LocalLLMResult r) { ahead = std::move(r); });
  std::optional<AIResult<std::vector<std::string>>> slot;
  manager_.generate(config(), "input", nullptr, [&](auto r) { slot = std::move(r); });
  main_.pump();
  // The setting must be off before the release. In the other order the waiting request could start
  // while the local model is still enabled.
  ASSERT_TRUE(defaults_->set(CustomAPIManager::kUseLocalModelKey, PropertyValue(false)));
  release.set_value();
  const auto result = wait(slot);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.error.domain, "LocalLLMClient.ClientError");
  EXPECT_EQ(result.error.description, "离线大模型未开启");
  EXPECT_TRUE(ahead.has_value());
  // Switching off the local model does not send the waiting request to the provider instead.
  EXPECT_EQ(hits_, 0);
}

TEST_F(CustomAPIManagerTest, AnErrorPageIsQuotedOnlyInPart) {
  // The padding is 4194304 - 64 = 4194240 characters, and the two tags add 13, so the page stays
  // just under 4 MiB.
  answer("<html>" + std::string((4u << 20) - 64, 'x') + "</html>", 500);
  const auto result = chat(config());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error.code, 500);
  EXPECT_LE(result.error.description.size(), 1100u);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(result.error.description.rfind("HTTP 500: <html>xxx", 0), 0u) << result.error.description.substr(0, 40);
}

}  // namespace
}  // namespace mivela
