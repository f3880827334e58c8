/*
 * Checks how CustomTranslationManager talks to each translation provider over loopback: the
 * request it builds, the reply shapes it accepts and how it reports failure. translate returns a
 * result with an error, while translateBatch completes with plain pairs, empty on failure, and
 * posts a reason through postEngineFailed. A test sets the reply first, runs one call by pumping
 * main_ until it completes, then reads the recorded request or the posted reasons. The salt is
 * fixed so that the Baidu signature can be predicted, and the short timeout makes the slow route
 * fail quickly.
 */
#include "mivela/ai/CustomTranslationManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "support/LoopbackServer.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Pairs = CustomTranslationManager::Pairs;

class CustomTranslationManagerTest : public ::testing::Test {
 protected:
  CustomTranslationManagerTest() {
    main_.bindToCurrentThread();
    server_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Sleeps 400 ms against the fixture's 200 ms timeout, so the client gives up first. The lock
      // is held meanwhile, so a reply() call made after the timeout waits for this handler to
      // finish before it changes anything.
      if (req.path == "/slow") std::this_thread::sleep_for(400ms);
      request_ = req;
      res.status = status_;
      res.set_content(reply_, "application/json");
    });
    server_.start();
  }

  void reply(const std::string& body, int status = 200) {
    std::lock_guard lock(mutex_);
    reply_ = body;
    status_ = status;
  }
  TranslationCustomConfig config(TranslationProvider provider, const std::string& path = "/t") {
    TranslationCustomConfig c;
    c.provider = provider;
    c.endpoint = server_.url(path);
    return c;
  }
  // The callback stores into a local by reference, so the call is pumped to its end before
  // returning.
  AIResult<Pairs> translate(const TranslationCustomConfig& config, std::vector<std::string> texts = {"你好"},
                            const std::string& source = "zh-Hans", const std::string& target = "en") {
    std::optional<AIResult<Pairs>> result;
    manager_.translate(texts, source, target, config, [&](AIResult<Pairs> r) { result = std::move(r); });
    EXPECT_TRUE(main_.pumpUntil([&] { return result.has_value(); }, 10s));
    return result.value_or(AIResult<Pairs>{});
  }
  Pairs batch(const TranslationCustomConfig& config) {
    std::optional<Pairs> result;
    manager_.translateBatch({"a", "b"}, "en", "zh-Hans", config, [&](Pairs p) { result = std::move(p); });
    EXPECT_TRUE(main_.pumpUntil([&] { return result.has_value(); }, 10s));
    // The fallback is a pair that no reply contains, because an empty list is the legitimate
    // outcome of a failed batch.
    return result.value_or(Pairs{{"unset", "unset"}});
  }
  httplib::Request sent() {
    std::lock_guard lock(mutex_);
    return request_;
  }

  MainQueue main_;
  HttpClient http_{main_};
  test::LoopbackServer server_;
  // Collects the reasons in the order they were posted, so a reason posted twice shows up as two
  // entries.
  std::vector<std::string> posted_;
  CustomTranslationManager manager_{{.http = &http_,
                                     .mainQueue = &main_,
                                     .postEngineFailed = [this](std::string reason) { posted_.push_back(reason); },
                                     .salt = [] { return 1435660288u; },
                                     .timeout = 200ms}};
  std::mutex mutex_;
  httplib::Request request_;
  std::string reply_;
  int status_ = 200;
};

TEST_F(CustomTranslationManagerTest, GoogleAndCustomSendTheJsonFormatAndPairShortReplies) {
  auto google = config(TranslationProvider::google);
  // Holds a blank, "&" and "=", which would break the query string if the key were not encoded.
  google.apiKey = "a b&c=d";
  // The source language in the config wins over the argument: translate passes "zh-Hans", yet the
  // body below says "ja".
  google.sourceLanguage = "ja";
  // Two translations answer three texts, so the third pairs with itself. The translations array is
  // also preferred over trans_result when both are present.
  reply(R"({"translations":["one","two"],"trans_result":[{"src":"x","dst":"ignored"}]})");
  auto result = translate(google, {"甲", "乙", "丙"});
  ASSERT_TRUE(result.ok()) << result.error.description;
  EXPECT_EQ(*result.value, (Pairs{{"甲", "one"}, {"乙", "two"}, {"丙", "丙"}}));
  const auto request = sent();
  EXPECT_EQ(request.get_param_value("key"), "a b&c=d");
  EXPECT_EQ(json::parse(request.body), (json{{"q", {"甲", "乙", "丙"}}, {"source", "ja"}, {"target", "en"}, {"format", "text"}}));
  EXPECT_FALSE(request.has_header("Authorization"));

  // Where the key goes: encoded, after "?" or "&", never twice, not when empty.
  google.endpoint = "https://h/t";
  EXPECT_EQ(CustomTranslationManager::requestURL(google), "https://h/t?key=a%20b%26c%3Dd");
  google.endpoint = "https://h/t?x=1";
  EXPECT_EQ(CustomTranslationManager::requestURL(google), "https://h/t?x=1&key=a%20b%26c%3Dd");
  // A key already in the endpoint is kept, and the configured one is not added.
  google.endpoint = "https://h/t?key=own";
  EXPECT_EQ(CustomTranslationManager::requestURL(google), "https://h/t?key=own");
  google.apiKey = "";
  google.endpoint = "https://h/t";
  EXPECT_EQ(CustomTranslationManager::requestURL(google), "https://h/t");

  auto custom = config(TranslationProvider::custom);
  // The second accepted shape nests the translations in objects under data.
  reply(R"({"data":{"translations":[{"translatedText":"hello"}]}})");
  EXPECT_EQ(translate(custom).value, (Pairs{{"你好", "hello"}}));
  EXPECT_FALSE(sent().has_header("Authorization"));
  EXPECT_EQ(json::parse(sent().body)["source"], "zh-Hans");
  // The custom provider gets its key as a Bearer header, and only when there is one, as the
  // request before this shows.
  custom.apiKey = "k";
  translate(custom);
  EXPECT_EQ(sent().get_header_value("Authorization"), "Bearer k");

  // The status is 200 here, so the failure comes from the body: none of the known shapes is found,
  // and the code is -1 instead of an HTTP status.
  reply(R"({"error":{"message":"quota"}})");
  result = translate(custom);
  EXPECT_EQ(result.error.code, -1);
  EXPECT_EQ(result.error.description, "Invalid API response format");
}

TEST_F(CustomTranslationManagerTest, BaiduSignsTheFormAndMapsLanguageCodes) {
  // The signed string is the app id, the text, the salt and the key joined without separators:
  // 2015063000000001, apple, 1435660288 and 12345678. The request below uses the same four values
  // and must carry this digest.
  EXPECT_EQ(CustomTranslationManager::md5Hex("2015063000000001apple143566028812345678"), "f89f9594663708c1605f3d736d01d2d4");
  EXPECT_EQ(CustomTranslationManager::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // Several tags fold into one code: both simplified forms become zh and the three traditional
  // ones cht. Codes such as en and auto pass through unchanged.
  const std::vector<std::pair<std::string, std::string>> codes = {
      {"zh-Hans", "zh"}, {"zh-CN", "zh"}, {"zh-Hant", "cht"}, {"zh-TW", "cht"}, {"zh-HK", "cht"}, {"ja", "jp"},
      {"ko", "kor"},     {"fr", "fra"},   {"es", "spa"},      {"ar", "ara"},    {"vi", "vie"},    {"en", "en"},
      {"auto", "auto"},
  };
  for (const auto& [code, baidu] : codes) EXPECT_EQ(CustomTranslationManager::baiduLanguageCode(code), baidu) << code;

  auto baidu = config(TranslationProvider::baidu);
  baidu.appId = "2015063000000001";
  baidu.apiKey = "12345678";
  reply(R"({"trans_result":[{"src":"apple","dst":"苹果"}]})");
  const auto result = translate(baidu, {"apple"}, "en", "zh-TW");
  EXPECT_EQ(result.value, (Pairs{{"apple", "苹果"}}));
  const auto request = sent();
  EXPECT_EQ(request.get_header_value("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.get_param_value("sign"), "f89f9594663708c1605f3d736d01d2d4");
  EXPECT_EQ(request.get_param_value("to"), "cht");
  EXPECT_EQ(request.get_param_value("salt"), "1435660288");
  // Only the value is encoded; the name keeps its blank. A blank becomes %20 and not "+", other
  // characters are encoded as UTF-8 bytes, and "-", "_", "." and "~" stay as they are.
  EXPECT_EQ(CustomTranslationManager::formURLEncodedPairs({{"a b", "x y&z=+中-_.~"}}),
            std::vector<std::string>{"a b=x%20y%26z%3D%2B%E4%B8%AD-_.~"});
}

TEST_F(CustomTranslationManagerTest, GeminiReadsTheArrayOrOnePlainText) {
  auto gemini = config(TranslationProvider::gemini);
  const auto chat = [](const std::string& content) {
    return json{{"choices", {{{"message", {{"content", content}}}}}}}.dump();
  };
  // The reply lists b before a, and the pairs come back in that order with the originals named by
  // the reply, not matched by position.
  reply(chat(R"([{"original":"b","translated":"B"},{"original":"a","translated":"A"}])"));
  EXPECT_EQ(translate(gemini, {"a", "b"}).value, (Pairs{{"b", "B"}, {"a", "A"}}));
  const auto body = json::parse(sent().body);
  // The config sets no model, so this name is a default.
  EXPECT_EQ(body["model"], "gemini-3.5-flash");
  EXPECT_EQ(body["temperature"], 0.1);
  // The texts travel as one JSON array inside the user message.
  EXPECT_EQ(body["messages"][1]["content"], R"(["a","b"])");
  EXPECT_EQ(sent().get_header_value("Authorization"), "Bearer");  // "Bearer ", trimmed by the server

  reply(chat("  Hello\n"));
  // For a single text a reply that is not JSON counts as its translation, after trimming.
  EXPECT_EQ(translate(gemini).value, (Pairs{{"你好", "Hello"}}));
  // The same plain reply cannot be divided between two texts, so the call succeeds with no pairs.
  EXPECT_EQ(translate(gemini, {"a", "b"}).value, Pairs{});
  reply("oops", 429);
  const auto failed = translate(gemini);
  EXPECT_EQ(failed.error.domain, "CustomTranslationManager.Gemini");
  // The description is the provider's body alone, without the status in front.
  EXPECT_EQ(failed.error.description, "oops");
}

TEST_F(CustomTranslationManagerTest, BatchFailuresPostTheirReasonOnceAndCompleteEmpty) {
  const auto custom = config(TranslationProvider::custom);
  for (const auto& [status, reason] : std::vector<std::pair<int, std::string>>{
           {401, "api_auth"}, {403, "api_auth"}, {500, "api_network"}}) {
    reply("{}", status);
    posted_.clear();
    EXPECT_EQ(batch(custom), Pairs{}) << status;
    // Pumps once more after the batch has completed, so that a second post still in the queue
    // would be caught.
    main_.pump();
    EXPECT_EQ(posted_, std::vector<std::string>{reason}) << status;
  }
  posted_.clear();
  // The timeout produces no HTTP status and is reported as a network failure, like a 500.
  EXPECT_EQ(batch(config(TranslationProvider::custom, "/slow")), Pairs{});
  EXPECT_EQ(posted_, std::vector<std::string>{"api_network"});
  reply(R"({"translations":["A","B"]})");
  posted_.clear();
  EXPECT_EQ(batch(custom), (Pairs{{"a", "A"}, {"b", "B"}}));
  EXPECT_TRUE(posted_.empty());
}

// These refusals arrive with HTTP status 200, so the reason has to be derived from error_code,
// which may be a string or a number. 52003 and 54001 count as authentication failures, while 52001
// and 54003 count as network failures.
TEST_F(CustomTranslationManagerTest, BaiduRefusalsOfTheAccountAreAuthenticationFailures) {
  auto baidu = config(TranslationProvider::baidu);
  baidu.appId = "2015063000000001";
  baidu.apiKey = "12345678";
  for (const auto& [body, reason] : std::vector<std::pair<std::string, std::string>>{
           {R"({"error_code":"52003","error_msg":"UNAUTHORIZED USER"})", "api_auth"},
           {R"({"error_code":54001,"error_msg":"Invalid Sign"})", "api_auth"},
           {R"({"error_code":"52001","error_msg":"TIMEOUT"})", "api_network"},
           {R"({"error_code":"54003","error_msg":"Invalid Access Limit"})", "api_network"}}) {
    SCOPED_TRACE(body);
    reply(body);
    posted_.clear();
    EXPECT_EQ(batch(baidu), Pairs{});
    main_.pump();
    EXPECT_EQ(posted_, std::vector<std::string>{reason});
  }
  reply(R"({"error_code":"52003","error_msg":"UNAUTHORIZED USER"})");
  const auto result = translate(baidu);
  ASSERT_FALSE(result.ok());
  // translate reports the refusal as 401 although the server answered 200; the provider's own code
  // survives in the description.
  EXPECT_EQ(result.error.code, 401);
  EXPECT_EQ(result.error.description, "Baidu error 52003");
}

TEST_F(CustomTranslationManagerTest, AnErrorPageIsQuotedOnlyInPart) {
  const std::string page = "<html>" + std::string((4u << 20) - 64, 'x') + "</html>";
  reply(page, 502);
  // Four megabytes over loopback take longer than the fixture's time limit.
  CustomTranslationManager patient{
      {.http = &http_, .mainQueue = &main_, .postEngineFailed = [](std::string) {}, .timeout = 20s}};
  std::optional<AIResult<Pairs>> answer;
  patient.translate({"你好"}, "zh-Hans", "en", config(TranslationProvider::gemini),
                    [&](AIResult<Pairs> r) { answer = std::move(r); });
  // The 30 s allowed here exceed the manager's 20 s timeout, so even a timeout would arrive as a
  // result.
  ASSERT_TRUE(main_.pumpUntil([&] { return answer.has_value(); }, 30s));
  const auto result = *answer;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error.code, 502);
  // The page has more than four million characters, so a bound of 1100 proves that the description
  // was cut.
  EXPECT_LE(result.error.description.size(), 1100u);
  EXPECT_EQ(result.error.description.rfind("<html>xxx", 0), 0u);
}

}  // namespace
}  // namespace mivela
