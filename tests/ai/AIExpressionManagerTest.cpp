/*
 * Checks how a request for expressions is prompted, sent to a cloud endpoint or a local model, and
 * read back as at most three records. Parsing and prompts are tested as plain functions; the
 * fixture adds a loopback HTTP server, a temporary settings store and a main queue bound to the
 * test thread. Completions of started requests are awaited by pumping that queue until a flag is
 * set. Requests refused at the outset are expected to answer within the call itself, with no
 * pumping.
 */
#include "mivela/ai/AIExpressionManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "ai/TinyGguf.h"
#include "mivela/ai/AIExpressionReply.h"
#include "JsonObjectGrammar.h"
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
using Records = std::optional<std::vector<LearningRecord>>;

std::vector<std::string> words(const std::vector<LearningRecord>& records) {
  std::vector<std::string> result;
  for (const auto& record : records) result.push_back(record.englishWord);
  return result;
}

// The inputs cover numbering on separate lines and inside one line, bullets, CRLF endings, tags
// and blank lines. Leading digits go even when they are part of the sentence, so "2024 was a good
// year" loses its year. A line with nothing left once its tags are removed gives no record, and a
// fourth sentence is dropped.
TEST(AIExpressionReplyTest, LinesBecomeAtMostThreeCleanSentences) {
  const struct {
    const char* reply;
    std::vector<std::string> expected;
  } cases[] = {
      {"1. A\n2. B\n3. C\n4. D", {"A", "B", "C"}},
      {"1. A 2. B 3. C", {"A", "B", "C"}},
      {"1、甲 2、乙 3、丙", {"甲", "乙", "丙"}},
      {"Just one line without numbers", {"Just one line without numbers"}},
      {"- A\r\n* B\r\n<br>\r\n", {"A", "B"}},
      {"<b>Bold</b> move\n\n\t\n  second  ", {"Bold move", "second"}},
      {"2024 was a good year", {"was a good year"}},
      {"A\nB\nC\nD\nE", {"A", "B", "C"}},
      {"<p>\n</p>", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const auto records = ai_expression_reply::parseLines(c.reply);
    EXPECT_EQ(words(records), c.expected);
    for (const auto& record : records) {
      EXPECT_EQ(record.categoryType, "AI");
      EXPECT_EQ(record.id, 0);
      EXPECT_EQ(record.enId, 0);
    }
  }
}

// Keys are ordered by number, so s2 comes before s10, where sorting them as text would do the
// opposite. The "note" key and the empty s1 give no record. An object without a usable string, and
// braces in the wrong order, fall back to line reading, which returns the whole text as one
// sentence.
TEST(AIExpressionReplyTest, LocalRepliesReadTheJsonObjectInKeyOrderElseLineByLine) {
  const struct {
    const char* reply;
    std::vector<std::string> expected;
  } cases[] = {
      {"```json\n{\"s2\": \"B\", \"s1\": \" A \", \"s3\": \"C\"}\n```", {"A", "B", "C"}},
      {"{\"s10\": \"J\", \"s2\": \"B\", \"note\": \"x\", \"s1\": \"\"}", {"B", "J"}},
      {"{\"s1\": \"A\", \"s2\": \"B\", \"s3\": \"C\", \"s4\": \"D\"}", {"A", "B", "C"}},
      {"1. Not JSON\n2. Read as lines", {"Not JSON", "Read as lines"}},
      {"{\"s1\": 5}", {"{\"s1\": 5}"}},
      {"} backwards {", {"} backwards {"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(words(ai_expression_reply::parseLocalReply(c.reply)), c.expected);
  }
}

TEST(AIExpressionPromptTest, EnglishPolishOnlyForEnglishIntoEnglish) {
  const std::string polish = AIExpressionManager::buildPrompt(true, "en");
  // rfind with position 0 tests for a prefix: it can match only at the start of the prompt.
  EXPECT_EQ(polish.rfind("你是英语润色引擎。", 0), 0u);
  EXPECT_EQ(AIExpressionManager::buildPrompt(true, "ja"),
            "你是地道日语表达引擎。输入是一句话，输出3条意思相同但风格不同的地道日语表达（口语、中性、正式各一条）。每行一条，"
            "只输出日语句子。只输出3行，禁止编号、引号和解释。");
  EXPECT_NE(AIExpressionManager::buildPrompt(false, "en").find("地道英语表达"), std::string::npos);
  EXPECT_EQ(AIExpressionManager::languageDisplayName("fr"), "法语");
  // A code without a known name comes back unchanged.
  EXPECT_EQ(AIExpressionManager::languageDisplayName("qqq"), "qqq");
  EXPECT_NE(AIExpressionManager::localPrompt(true, "en").find("\n严格输出 JSON 对象，键为 \"s1\"、\"s2\"、\"s3\""),
            std::string::npos);
}

class AIExpressionManagerTest : public ::testing::Test {
 protected:
  AIExpressionManagerTest() { main_.bindToCurrentThread(); }
  // Stopped here, before any member is destroyed: the handler writes to the counter and the
  // strings, which are declared after server_ and so go before it.
  ~AIExpressionManagerTest() override { server_.stop(); }

  // Registers the handler and then starts the server, so a test calls this before it sends
  // anything. Status, body and delay are captured by value because the handler outlives the call.
  // The request is counted before the sleep, which lets a test see it arrive while the answer is
  // still held back.
  void reply(int status, std::string body, std::chrono::milliseconds delay = 0ms) {
    server_.server().Post("/v1/chat", [=, this](const httplib::Request& request, httplib::Response& response) {
      ++requests_;
      lastBody_ = request.body;
      lastAuthorization_ = request.get_header_value("Authorization");
      std::this_thread::sleep_for(delay);
      response.status = status;
      response.set_content(body, "application/json");
    });
    server_.start();
  }
  // The extra braces around the message object make "choices" an array of one element.
  static std::string chatReply(const std::string& content) {
    return nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}.dump();
  }
  AICustomConfig config() const {
    return {.endpoint = server_.url("/v1/chat"), .apiKey = "sk-test", .model = "m1", .systemPrompt = "", .outputCount = 3};
  }
  // Sends one request and pumps the main queue until it completes, checking that it does so only
  // once. A timeout also returns no records, as a refusal does; the failed expectation on
  // pumpUntil tells the two apart.
  Records ask(const std::string& text, bool isEnglish, const std::string& target, const AICustomConfig& config) {
    Records result;
    bool done = false;
    manager_.requestExpressions(text, isEnglish, target, config, [&](Records records) {
      EXPECT_FALSE(done) << "called twice";
      done = true;
      result = std::move(records);
    });
    EXPECT_TRUE(main_.pumpUntil([&] { return done; }, 30s));
    return result;
  }

  test::TempDir dir_;
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::open(dir_ / "defaults.sqlite");
  MainQueue main_;
  HttpClient http_{main_};
  test::LoopbackServer server_;
  // Atomic because the test thread polls it while the server's handler runs; the two strings below
  // are read only after a reply has completed.
  std::atomic<int> requests_{0};
  std::string lastBody_;
  std::string lastAuthorization_;
  // Declared last, so the settings, queue and HTTP client it points to are built before it and
  // destroyed after it.
  AIExpressionManager manager_{{.sharedDefaults = defaults_,
                                .httpClient = &http_,
                                .mainQueue = &main_,
                                .localModel = LocalLLMManager::create(
                                    {.sharedDefaults = defaults_, .modelDirectory = {}, .mainQueue = &main_})}};
};

// Covers empty text, a missing key and the endpoint "appleai". The server is running all the same,
// so a request sent by mistake would show up in the counter.
TEST_F(AIExpressionManagerTest, RequestsThatCannotStartAnswerNothingAtOnce) {
  reply(200, chatReply("A"));
  for (const auto& [text, config] : std::vector<std::pair<std::string, AICustomConfig>>{
           {"", config()},
           {"hello", {.endpoint = config().endpoint, .apiKey = "", .model = "m1", .systemPrompt = "", .outputCount = 3}},
           {"hello", {.endpoint = "appleai", .apiKey = "k", .model = "m1", .systemPrompt = "", .outputCount = 3}},
       }) {
    bool called = false;
    manager_.requestExpressions(text, true, "en", config, [&](Records records) {
      called = true;
      EXPECT_FALSE(records);
    });
    EXPECT_TRUE(called) << "before requestExpressions returned";
  }
  // Gives anything queued by mistake a turn before the requests are counted.
  main_.pump();
  EXPECT_EQ(requests_, 0);
}

TEST_F(AIExpressionManagerTest, CloudRouteSendsTheSmallRequestAndReadsTheLines) {
  // All three sentences come on one line, so the test also covers splitting at the numbers on the
  // way from the HTTP body to the records.
  reply(200, chatReply("1. Nice to meet you. 2. Pleased to meet you. 3. Delighted to make your acquaintance."));
  const auto records = ask("很高兴认识你", false, "en", config());
  ASSERT_TRUE(records);
  EXPECT_EQ(words(*records), (std::vector<std::string>{"Nice to meet you.", "Pleased to meet you.",
                                                        "Delighted to make your acquaintance."}));
  EXPECT_EQ(lastAuthorization_, "Bearer sk-test");
  const auto body = nlohmann::json::parse(lastBody_);
  EXPECT_EQ(body["model"], "m1");
  EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.4);
  EXPECT_EQ(body["max_tokens"], 200);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], AIExpressionManager::buildPrompt(false, "en"));
  EXPECT_EQ(body["messages"][1], (nlohmann::json{{"role", "user"}, {"content", "很高兴认识你"}}));
  EXPECT_FALSE(body.contains("response_format"));
}

// The cases are an error status with a readable body, a body that is not JSON, an empty list of
// choices, and a message that cleans down to nothing. The last shows that a reply without
// sentences is answered with no value, not with an empty list.
TEST_F(AIExpressionManagerTest, CloudFailuresAnswerNothing) {
  const struct {
    int status;
    std::string body;
  } cases[] = {{500, chatReply("A")}, {200, "not json"}, {200, R"({"choices": []})"}, {200, chatReply("<br>")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    test::LoopbackServer server;
    // Capturing the case by reference works because ask waits for the completion before the loop
    // moves on.
    server.server().Post("/v1/chat", [&](const httplib::Request&, httplib::Response& response) {
      response.status = c.status;
      response.set_content(c.body, "application/json");
    });
    server.start();
    auto cfg = config();
    cfg.endpoint = server.url("/v1/chat");
    EXPECT_FALSE(ask("hello", true, "en", cfg));
  }
}

TEST_F(AIExpressionManagerTest, CancelledTaskNeverCompletes) {
  reply(200, chatReply("A"), 300ms);
  bool called = false;
  auto task = manager_.requestExpressions("hello", true, "en", config(), [&](Records) { called = true; });
  // Waiting for the request to arrive makes the cancel hit one in flight, not one still to be
  // sent.
  ASSERT_TRUE(main_.pumpUntil([&] { return requests_ > 0; }, 5s));
  task->cancel();
  // The predicate is never true, so this pumps for the full 600 ms, longer than the 300 ms the
  // reply is held back; a completion that slipped through would have time to run.
  main_.pumpUntil([] { return false; }, 600ms);
  EXPECT_FALSE(called);
}

// Runs a tiny real model behind the manager. The configuration passed is empty, so an answer also
// shows that the local route needs neither endpoint nor key.
TEST_F(AIExpressionManagerTest, LocalRouteNeedsNoKeyAndReadsTheModelsJson) {
  ASSERT_TRUE(defaults_->set(AIExpressionManager::kUseLocalModelKey, PropertyValue(true)));
  std::filesystem::create_directories(dir_ / "LLMModels");
  test::writeTinyGguf(dir_ / "LLMModels" / "tiny.gguf", {.quoteBias = 6.0f});
  ASSERT_TRUE(defaults_->set(LocalLLMManager::kSelectedModelKey, PropertyValue(std::string("tiny.gguf"))));
  auto model = LocalLLMManager::create(
      {.sharedDefaults = defaults_,
       .modelDirectory = dir_ / "LLMModels",
       .mainQueue = &main_,
       .contextSize = 2048,
       .probe = test::modelProbe()});
  std::optional<std::string> grammarSeen;
  std::string systemSeen;
  AIExpressionManager local({.sharedDefaults = defaults_,
                             .httpClient = &http_,
                             .mainQueue = &main_,
                             .generateLocally = [&](std::string system, std::string prompt,
                                                    std::optional<std::string> grammar, int maxTokens, auto done) {
                               // Notes what the manager asked for and passes it on to the model,
                               // so one run checks both the request and the reading of real
                               // output.
                               systemSeen = system;
                               grammarSeen = grammar;
                               model->generate(system, prompt, grammar, maxTokens, [] { return false; }, nullptr,
                                               std::move(done));
                             }});
  Records result;
  bool done = false;
  local.requestExpressions("hi", true, "en", {}, [&](Records records) {
    done = true;
    result = std::move(records);
  });
  // Local generation must not complete inside the call; the answer is awaited on the main queue.
  EXPECT_FALSE(done);
  ASSERT_TRUE(main_.pumpUntil([&] { return done; }, 60s));
  EXPECT_EQ(systemSeen, AIExpressionManager::localPrompt(true, "en"));
  EXPECT_EQ(grammarSeen, jsonObjectGrammar({"s1", "s2", "s3"}));
  // The tiny model writes random words into the object; what it gives back
  // comes as one to three AI records.
  ASSERT_TRUE(result);
  EXPECT_LE(result->size(), 3u);
  for (const auto& record : *result) EXPECT_EQ(record.categoryType, "AI");

  // The setting read again when the task starts: off means no generation.
  grammarSeen.reset();
  done = false;
  local.requestExpressions("hi", true, "en", {}, [&](Records records) {
    done = true;
    result = std::move(records);
  });
  // Switched off after the request was accepted but before the queue is pumped, so the two
  // readings of the setting differ.
  ASSERT_TRUE(defaults_->set(AIExpressionManager::kUseLocalModelKey, PropertyValue(false)));
  ASSERT_TRUE(main_.pumpUntil([&] { return done; }, 5s));
  EXPECT_FALSE(result);
  // Cleared before the second request, so a value here would mean that the generator had been
  // called.
  EXPECT_FALSE(grammarSeen);
}

}  // namespace
}  // namespace mivela
