#include "mivela/ai/CustomTranslationManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "mivela/ai/FormURLEncoding.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "support/LoopbackServer.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Pairs = std::vector<TranslationResult>;

// What the provider stand-in received.
struct Received {
  std::string path;
  std::string query;  // the raw query text
  std::string body;
  std::string authorization;
  bool hasAuthorization = false;
  std::string contentType;
};

class CustomTranslationManagerTest : public ::testing::Test {
 protected:
  CustomTranslationManagerTest() {
    queue.bindToCurrentThread();
    token = center.addObserver("TranslationEngineFailed", [this](const Notification& note) {
      if (const auto* reason = note.info<std::string>("reason")) reasons.push_back(*reason);
    });
    server.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        Received r;
        r.path = req.path;
        const auto question = req.target.find('?');
        if (question != std::string::npos) r.query = req.target.substr(question + 1);
        r.body = req.body;
        r.hasAuthorization = req.has_header("Authorization");
        r.authorization = req.get_header_value("Authorization");
        r.contentType = req.get_header_value("Content-Type");
        received.push_back(std::move(r));
      }
      if (req.path == "/slow") std::this_thread::sleep_for(1500ms);
      res.status = status;
      res.set_content(reply, "application/json");
    });
    server.start();
  }

  TranslationCustomConfig config(TranslationProvider provider, const std::string& path, std::string key = "k") {
    TranslationCustomConfig c;
    c.provider = provider;
    c.endpoint = server.url(path);
    c.apiKey = std::move(key);
    c.isCustomAPIEnabled = true;
    return c;
  }

  TranslationOutcome translate(const std::vector<std::string>& texts, const TranslationCustomConfig& c,
                               const std::string& source = "zh-Hans", const std::string& target = "en") {
    std::optional<TranslationOutcome> outcome;
    manager.translate(texts, source, target, c, [&](TranslationOutcome o) { outcome = std::move(o); });
    EXPECT_TRUE(queue.pumpUntil([&] { return outcome.has_value(); }, 10s));
    return outcome.value_or(TranslationOutcome{});
  }

  // translateBatch, then a little longer so that a second notice would show.
  Pairs batch(const std::vector<std::string>& texts, const TranslationCustomConfig& c) {
    std::optional<Pairs> pairs;
    int calls = 0;
    manager.translateBatch(texts, "zh-Hans", "en", c, [&](Pairs p) {
      ++calls;
      pairs = std::move(p);
    });
    EXPECT_TRUE(queue.pumpUntil([&] { return pairs.has_value(); }, 10s));
    queue.pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(calls, 1);
    return pairs.value_or(Pairs{{"unset", "unset"}});
  }

  Received last() {
    std::lock_guard lock(mutex);
    return received.empty() ? Received{} : received.back();
  }

  std::mutex mutex;
  std::vector<Received> received;
  int status = 200;
  std::string reply = R"({"translations":["hello"]})";
  test::LoopbackServer server;
  MainQueue queue;
  NotificationCenter center{&queue};
  NotificationCenter::ObserverToken token;
  std::vector<std::string> reasons;
  HttpClient client{queue};
  CustomTranslationManager manager{client, queue, center, {.timeout = 500ms, .salt = [] { return 123456; }}};
};

TEST_F(CustomTranslationManagerTest, GoogleSendsTheTextsAsJsonAndPairsTheDataTranslations) {
  reply = R"({"data":{"translations":[{"translatedText":"hello"},{"translatedText":"good"}]}})";
  auto c = config(TranslationProvider::google, "/language/translate/v2", "a b+c/=&");
  c.sourceLanguage = "ja";  // a fixed source replaces the caller's
  const auto outcome = translate({"你好", "好的"}, c);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.pairs, (Pairs{{"你好", "hello"}, {"好的", "good"}}));
  const auto r = last();
  EXPECT_EQ(r.path, "/language/translate/v2");
  EXPECT_EQ(r.query, "key=a%20b%2Bc%2F%3D%26");
  EXPECT_FALSE(r.hasAuthorization);
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(Json::parse(r.body),
            Json::parse(R"({"q":["你好","好的"],"source":"ja","target":"en","format":"text"})"));
}

TEST_F(CustomTranslationManagerTest, GoogleAppendsTheKeyOnlyWhenTheEndpointHasNone) {
  struct Case {
    std::string endpoint;
    std::string key;
    std::string query;
  };
  for (const Case& c : std::vector<Case>{{"/v2", "k y", "key=k%20y"},
                                         {"/v2?format=x", "k", "format=x&key=k"},
                                         {"/v2?key=mine", "other", "key=mine"},
                                         {"/v2", "", ""}}) {
    SCOPED_TRACE(c.endpoint + " " + c.key);
    ASSERT_TRUE(translate({"你好"}, config(TranslationProvider::google, c.endpoint, c.key)).ok());
    EXPECT_EQ(last().query, c.query);
  }
}

TEST_F(CustomTranslationManagerTest, CustomSendsABearerKeyOnlyWhenOneIsSet) {
  auto c = config(TranslationProvider::custom, "/translate", "secret");
  ASSERT_TRUE(translate({"你好"}, c).ok());
  EXPECT_EQ(last().authorization, "Bearer secret");
  EXPECT_EQ(Json::parse(last().body),
            Json::parse(R"({"q":["你好"],"source":"zh-Hans","target":"en","format":"text"})"));
  c.apiKey.clear();
  const auto outcome = translate({"你好"}, c);
  EXPECT_FALSE(last().hasAuthorization);
  EXPECT_EQ(outcome.pairs, (Pairs{{"你好", "hello"}}));
}

TEST_F(CustomTranslationManagerTest, BaiduSendsASignedFormAndPairsTheResultInOrder) {
  reply = R"({"from":"zh","to":"cht","trans_result":[{"src":"你好","dst":"妳好"},{"src":"好","dst":"好"}]})";
  auto c = config(TranslationProvider::baidu, "/api/trans/vip/translate", "12345678");
  c.appId = "2015063000000001";
  const auto outcome = translate({"你好", "好"}, c, "zh-Hans", "zh-TW");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.pairs, (Pairs{{"你好", "妳好"}, {"好", "好"}}));
  const auto r = last();
  EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
  EXPECT_FALSE(r.hasAuthorization);
  EXPECT_EQ(r.query, "");
  const std::string q = "你好\n好";
  EXPECT_EQ(r.body, "q=" + percentEncoded(q) + "&from=zh&to=cht&appid=2015063000000001&salt=123456&sign=" +
                        md5Hex("2015063000000001" + q + "123456" + "12345678"));
}

TEST_F(CustomTranslationManagerTest, GeminiAsksTheModelForAnArrayAndReadsItInTheModelsOrder) {
  reply = Json{{"choices", {{{"message", {{"content", R"([{"original":"b","translated":"乙"},)"
                                                       R"({"original":"a","translated":"甲"}])"}}}}}}}
              .dump();
  auto c = config(TranslationProvider::gemini, "/v1beta/openai/chat/completions", "");
  const auto outcome = translate({"a", "b"}, c, "en", "zh-Hans");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.pairs, (Pairs{{"b", "乙"}, {"a", "甲"}}));
  const auto r = last();
  // "Bearer " with the empty key; HTTP drops the trailing space on the wire.
  EXPECT_TRUE(r.hasAuthorization);
  EXPECT_EQ(r.authorization, "Bearer");
  const auto body = Json::parse(r.body);
  EXPECT_EQ(body["model"], "gemini-3.5-flash");
  EXPECT_EQ(body["temperature"], 0.1);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"],
            "You are a fast professional translator. Translate each input string from 'en' to 'zh-Hans'. Output "
            "strictly JSON array of objects: [{\"original\":\"...\", \"translated\":\"...\"}]. Do not generate "
            "thinking process, reasoning, or markdown wrappers. Output JSON directly and immediately.");
  EXPECT_EQ(body["messages"][1], (Json{{"role", "user"}, {"content", R"(["a","b"])"}}));
}

TEST_F(CustomTranslationManagerTest, GeminiPlainTextAnswersOneTextOnly) {
  reply = R"({"choices":[{"message":{"content":"  你好\n"}}]})";
  auto c = config(TranslationProvider::gemini, "/chat", "k");
  c.modelName = "m";
  EXPECT_EQ(translate({"hello"}, c).pairs, (Pairs{{"hello", "你好"}}));
  EXPECT_EQ(Json::parse(last().body)["model"], "m");
  const auto two = translate({"hello", "bye"}, c);
  EXPECT_TRUE(two.ok());
  EXPECT_TRUE(two.pairs.empty());
}

TEST_F(CustomTranslationManagerTest, ShortRepliesPairTheRestWithThemselvesAndUnknownShapesFail) {
  reply = R"({"translations":["one","two"],"trans_result":[{"src":"x","dst":"ignored"}]})";
  EXPECT_EQ(translate({"一", "二", "三"}, config(TranslationProvider::custom, "/t")).pairs,
            (Pairs{{"一", "one"}, {"二", "two"}, {"三", "三"}}));
  reply = R"({"error":{"code":54001,"message":"Invalid Sign"}})";
  const auto outcome = translate({"一"}, config(TranslationProvider::baidu, "/t"));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, -1);
  EXPECT_EQ(outcome.error->message, "Invalid API response format");
  EXPECT_EQ(batch({"一"}, config(TranslationProvider::baidu, "/t")), Pairs{});
  EXPECT_EQ(reasons, std::vector<std::string>{"api_network"});
}

TEST_F(CustomTranslationManagerTest, FailuresPostTheirReasonOnceAndCompleteEmpty) {
  struct Case {
    int status;
    std::string path;
    std::string reason;
  };
  LogCapture log;
  for (const Case& c : std::vector<Case>{{401, "/t", "api_auth"},
                                         {403, "/t", "api_auth"},
                                         {500, "/t", "api_network"},
                                         {200, "/slow", "api_network"}}) {
    SCOPED_TRACE(c.status);
    reasons.clear();
    status = c.status;
    for (auto provider : {TranslationProvider::google, TranslationProvider::gemini}) {
      reasons.clear();
      EXPECT_EQ(batch({"你好"}, config(provider, c.path, "topsecret")), Pairs{});
      EXPECT_EQ(reasons, std::vector<std::string>{c.reason});
    }
  }
  status = 200;
  reply = "not json";
  reasons.clear();
  EXPECT_EQ(batch({"你好"}, config(TranslationProvider::custom, "/t")), Pairs{});
  auto bad = config(TranslationProvider::custom, "/t");
  bad.endpoint = "not a url";
  EXPECT_EQ(batch({"你好"}, bad), Pairs{});
  EXPECT_EQ(reasons, (std::vector<std::string>{"api_network", "api_network"}));
  for (const auto& record : log.records()) {
    EXPECT_EQ(record.message.find("topsecret"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("127.0.0.1"), std::string::npos) << record.message;
  }
}

TEST(CustomTranslationHelpers, Md5AndTheBaiduLanguageTable) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The provider's own documented example.
  EXPECT_EQ(md5Hex("2015063000000001apple143566028812345678"), "f89f9594663708c1605f3d736d01d2d4");
  const std::vector<std::pair<std::string, std::string>> table = {
      {"zh-Hans", "zh"}, {"zh-CN", "zh"},  {"zh-Hant", "cht"}, {"zh-TW", "cht"}, {"zh-HK", "cht"},
      {"ja", "jp"},      {"ko", "kor"},    {"fr", "fra"},      {"es", "spa"},   {"ar", "ara"},
      {"vi", "vie"},     {"en", "en"},     {"auto", "auto"},   {"de", "de"}};
  for (const auto& [code, baidu] : table) EXPECT_EQ(baiduLanguageCode(code), baidu) << code;
  EXPECT_EQ(formURLEncodedPair("q", "a b~-_.*/中"), "q=a%20b~-_.%2A%2F%E4%B8%AD");
}

}  // namespace
}  // namespace mivela
