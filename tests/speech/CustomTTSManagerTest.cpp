/*
 * Sends text through the manager to an HTTP server on loopback and checks both the result handed
 * back and the request the server received. A test registers its replies, starts the server,
 * builds a config from the server's URL, then pumps the main queue until the completion has run.
 * The server's thread records requests under a mutex, and tests read copies of that record. Time
 * for token expiry comes from a clock moved by hand. The remaining tests call the helpers
 * directly: form encoding, the token cache, voice names, sample rates and reply limits.
 */
#include "mivela/speech/CustomTTSManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>

#include "AudioFixtures.h"
#include "mivela/core/FormURLEncoding.h"
#include "mivela/platform/MainQueue.h"
#include "speech/ExpectProviderError.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TlsLoopbackServer.h"

namespace mivela {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// What one loopback provider saw.
struct Seen {
  // `query` keeps the percent escapes as they were sent, while `params` holds decoded values, so a
  // test can check the encoding or the meaning.
  std::string path, query, body, contentType, authorization;
  std::map<std::string, std::string> params;
};

// The members build on one another in declaration order: the client takes the queue, and the
// manager takes the client, the queue and the clock. Moving one above what it uses would hand over
// an object not yet constructed.
class CustomTTSManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainQueue.bindToCurrentThread();
    server.server().set_keep_alive_max_count(1);  // stops at once
    // Runs on the server's thread while the test thread may be reading, hence the lock around the
    // shared list.
    server.server().set_logger([this](const httplib::Request& request, const httplib::Response&) {
      std::lock_guard lock(mutex);
      Seen seen{request.path, {}, request.body, request.get_header_value("Content-Type"),
                request.get_header_value("Authorization"), {}};
      // httplib puts both URL parameters and form body fields in `params`. A key that occurs twice
      // keeps its last value here.
      for (const auto& [key, value] : request.params) seen.params[key] = value;
      // Cut from the raw target because the parsed parameters have already lost their escapes.
      const auto question = request.target.find('?');
      if (question != std::string::npos) seen.query = request.target.substr(question + 1);
      requests.push_back(seen);
    });
  }

  // The handler copies its status, body and type, since it runs long after this call has returned.
  void serve(const std::string& path, int status, std::string body, std::string type) {
    server.server().Post(path, [=](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, type);
    });
  }
  void start() { server.start(); }

  // The completion runs on this thread while the queue is pumped, so `result` needs no lock. After
  // ten seconds without an answer the expectation fails and a default result is returned, so the
  // caller's checks still have a value to look at.
  CustomTTSResult run(const std::string& text, const TTSCustomConfig& config) {
    std::optional<CustomTTSResult> result;
    manager.synthesize(text, config, [&](CustomTTSResult r) { result = std::move(r); });
    EXPECT_TRUE(mainQueue.pumpUntil([&] { return result.has_value(); }, 10s));
    return result.value_or(CustomTTSResult{});
  }
  // The requests logged so far; the server logs after it has replied, so
  // this waits a little for `count` of them.
  std::vector<Seen> seen(std::size_t count = 0) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      {
        // The lock lives in its own block so that it is released before the sleep; held any
        // longer, it would keep the logger from adding the request being waited for.
        std::lock_guard lock(mutex);
        if (requests.size() >= count || std::chrono::steady_clock::now() > deadline) return requests;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  TTSCustomConfig configFor(TTSProvider provider, const std::string& path) {
    TTSCustomConfig config;
    config.provider = provider;
    config.endpoint = server.url(path);
    return config;
  }

  MainQueue mainQueue;
  HttpClient http{mainQueue};
  // Shared with the managers under test; token age changes only when a test advances it.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  CustomTTSManager manager{http, mainQueue, clock, CustomTTSManagerOptions{}};
  std::mutex mutex;
  std::vector<Seen> requests;
  // Last, so it stops first: its thread logs into the fields above.
  test::LoopbackServer server;
};

using test::expectError;

// A space becomes %20 rather than a plus sign, and a literal plus becomes %2B. The Chinese
// character is escaped as its three UTF-8 bytes, E4 B8 AD, while - _ . ~ pass through. The key
// keeps its space, so callers must pass keys that need no escaping.
TEST(FormURLEncoding, EncodesValuesButNotKeys) {
  EXPECT_EQ(formURLEncodedPair("a key", "x y&z=1+2-_.~中"), "a key=x%20y%26z%3D1%2B2-_.~%E4%B8%AD");
  EXPECT_TRUE(formURLEncodedPairs({}).empty());
}

// A token is handed out while more than 60 seconds of its life remain, and only for the same pair
// of id and secret it was stored with.
TEST(TTSTokenCache, HandsTheTokenOutUntilAMinuteBeforeExpiryToItsOwnCredentials) {
  auto clock = std::make_shared<ManualClock>();
  TTSTokenCache cache(clock);
  EXPECT_FALSE(cache.validToken("id", "secret"));
  cache.store("id", "secret", "t30d", 30 * 24 * 3600);
  EXPECT_EQ(cache.validToken("id", "secret"), "t30d");
  EXPECT_FALSE(cache.validToken("id", "other secret"));
  EXPECT_FALSE(cache.validToken("other id", "secret"));
  // Leaves 61 seconds of the 30 days, which is still enough. One second more leaves exactly 60,
  // and the token is withheld.
  clock->advance(std::chrono::seconds(30 * 24 * 3600 - 61));
  EXPECT_EQ(cache.validToken("id", "secret"), "t30d");
  clock->advance(1s);
  EXPECT_FALSE(cache.validToken("id", "secret"));
  // A lifetime of 60 seconds has no usable part, so this token is refused straight after it is
  // stored.
  cache.store("id", "secret", "t60", 60);
  EXPECT_FALSE(cache.validToken("id", "secret"));
}

// The language is mapped first, then the voice is added. Traditional Chinese tags and zh-HK give
// cmn-TW, zh and zh-CN give cmn-CN, and an underscore becomes a hyphen, so pt_BR with Wavenet-C
// yields pt-BR-Wavenet-C. A missing or empty voice takes a default, and a voice that already names
// its locale, such as en-AU-Neural2-B, is used whole, whatever the language.
TEST(CustomTTSManagerNames, GoogleVoices) {
  struct Case {
    const char* language;
    std::optional<std::string> voice;
    const char* name;
  };
  for (const Case& c : {Case{"zh-TW", std::nullopt, "cmn-TW-Wavenet-A"}, Case{"zh-HK", "", "cmn-TW-Wavenet-A"},
                        Case{"zh-Hant-TW", std::nullopt, "cmn-TW-Wavenet-A"}, Case{"zh-CN", std::nullopt, "cmn-CN-Wavenet-A"},
                        Case{"zh", std::nullopt, "cmn-CN-Wavenet-A"}, Case{"en-GB", std::nullopt, "en-US-Wavenet-D"},
                        Case{"fr-FR", std::nullopt, "fr-FR-Wavenet-A"}, Case{"zh-CN", "A", "cmn-CN-A"},
                        Case{"pt_BR", "Wavenet-C", "pt-BR-Wavenet-C"}, Case{"ja", "en-AU-Neural2-B", "en-AU-Neural2-B"},
                        Case{"en-US", "Wavenet-B", "en-US-Wavenet-B"}, Case{"zh-Hant", "Wavenet-A", "cmn-TW-Wavenet-A"}}) {
    // Names the language and voice in a failure message, as the cases share one expectation.
    SCOPED_TRACE(std::string(c.language) + " " + c.voice.value_or("-"));
    EXPECT_EQ(CustomTTSManager::googleVoiceName(c.language, c.voice), c.name);
  }
}

// The MIME type lookup falls back to 24000 when the rate is missing or is no number. The parser
// underneath reports no value instead; it accepts surrounding blanks and a plus sign, and rejects
// a number too large to hold.
TEST(CustomTTSManagerNames, GeminiSampleRates) {
  EXPECT_EQ(CustomTTSManager::sampleRateOfMimeType("audio/L16;codec=pcm;rate=24000"), 24000);
  EXPECT_EQ(CustomTTSManager::sampleRateOfMimeType("audio/L16; rate=16000"), 16000);
  EXPECT_EQ(CustomTTSManager::sampleRateOfMimeType("audio/L16;rate=abc"), 24000);
  EXPECT_EQ(CustomTTSManager::sampleRateOfMimeType("audio/L16"), 24000);
  EXPECT_EQ(CustomTTSManager::sampleRateOfMimeType(std::nullopt), 24000);
  EXPECT_EQ(CustomTTSManager::parseSampleRate(" rate=+8000\t"), 8000);
  EXPECT_FALSE(CustomTTSManager::parseSampleRate("rate=99999999999999999999"));
}

// Only a text of length zero is refused up front; blanks are not trimmed away. The single request
// logged at the end is the one for the space, so the empty text sent none.
TEST_F(CustomTTSManagerTest, EmptyTextFailsWithoutARequestAndASpaceIsSent) {
  serve("/custom", 200, R"({"audioContent":"UklGRg=="})", "application/json");
  start();
  expectError(run("", configFor(TTSProvider::custom, "/custom")), "CustomTTSManager", -1, "Input text is empty");
  EXPECT_TRUE(seen().empty());
  EXPECT_TRUE(run(" ", configFor(TTSProvider::custom, "/custom")).ok());
  EXPECT_EQ(seen(1).size(), 1u);
}

TEST_F(CustomTTSManagerTest, GoogleRequestAndReply) {
  serve("/g", 200, R"({"audioContent":"AAEC"})", "application/json");
  start();
  // The endpoint already has a query, so the key must be joined with an ampersand and escaped:
  // "k&y=1 2" arrives as k%26y%3D1%202. Unescaped, its own ampersand would split it into two
  // parameters.
  TTSCustomConfig config = configFor(TTSProvider::google, "/g?alt=json");
  config.apiKey = "k&y=1 2";
  config.languageCode = "zh-CN";
  config.voiceName = "Wavenet-B";
  config.speakingRate = 1.5;
  config.pitch = -2;
  const auto result = run("你好", config);
  ASSERT_TRUE(result.ok());
  // The length is given because the audio starts with a zero byte, which would otherwise end the
  // literal at once.
  EXPECT_EQ(*result.audio, std::string("\x00\x01\x02", 3));
  const Seen request = seen(1).at(0);
  EXPECT_EQ(request.query, "alt=json&key=k%26y%3D1%202");
  EXPECT_EQ(request.contentType, "application/json");
  // Compared as parsed JSON, so field order and spacing in the body do not matter.
  EXPECT_EQ(json::parse(request.body),
            json::parse(R"({"input":{"text":"你好"},"voice":{"languageCode":"zh-CN","name":"cmn-CN-Wavenet-B"},
                          "audioConfig":{"audioEncoding":"MP3","speakingRate":1.5,"pitch":-2.0}})"));

  // A URL that already holds a key is left alone.
  config.endpoint = server.url("/g?key=mine");
  ASSERT_TRUE(run("x", config).ok());
  const auto both = seen(2);
  // Searches both requests instead of taking the second, because the order of the log is not
  // guaranteed.
  EXPECT_TRUE(std::any_of(both.begin(), both.end(), [](const Seen& r) { return r.query == "key=mine"; }));
}

// Any status outside 200 to 299 fails, so 300 is an error as much as 403 is. Google's description
// includes the reply body, while the custom provider's gives the status alone.
TEST_F(CustomTTSManagerTest, StatusFailuresCarryTheProviderTriple) {
  serve("/g300", 300, "moved", "text/plain");
  serve("/g199", 199, "early", "text/plain");
  serve("/g403", 403, "denied", "text/plain");
  serve("/c500", 500, "oops", "text/plain");
  serve("/g204", 204, "", "text/plain");
  start();
  expectError(run("x", configFor(TTSProvider::google, "/g300")), "CustomTTSManager.Google", 300, "HTTP 300: moved");
  expectError(run("x", configFor(TTSProvider::google, "/g403")), "CustomTTSManager.Google", 403, "HTTP 403: denied");
  expectError(run("x", configFor(TTSProvider::custom, "/c500")), "CustomTTSManager.Custom", 500,
              "HTTP Status Code 500");
  // 199 is outside 200 to 299 (the HTTP client may see it as a bad reply).
  const auto early = run("x", configFor(TTSProvider::google, "/g199"));
  EXPECT_FALSE(early.ok());
  // 204 is success: an empty body that is no Google reply fails to decode.
  const auto empty = run("x", configFor(TTSProvider::google, "/g204"));
  ASSERT_TRUE(empty.error);
  EXPECT_EQ(empty.error->domain, "JSONDecoding");
  // No endpoint for the custom provider: the URL is invalid, nothing is sent.
  TTSCustomConfig custom;
  custom.provider = TTSProvider::custom;
  const auto invalid = run("x", custom);
  // A failure below the provider level keeps its HTTP error inside, and the kind is read from
  // there.
  ASSERT_TRUE(invalid.error && invalid.error->httpError);
  EXPECT_EQ(invalid.error->httpError->kind, HttpError::Kind::badURL);
}

// Two calls with the same credentials share one token exchange, and a changed secret forces a
// second. The clock stands still throughout, so expiry plays no part.
TEST_F(CustomTTSManagerTest, BaiduReusesItsTokenUntilTheKeysChange) {
  // Atomic because the handler counts on the server's thread while the test reads on its own.
  std::atomic<int> exchanges{0};
  server.server().Post("/oauth/2.0/token", [&](const httplib::Request&, httplib::Response& response) {
    ++exchanges;
    // The token carries the number of its exchange, so a synthesis shows which exchange its token
    // came from.
    response.set_content(R"({"access_token":"tok)" + std::to_string(exchanges.load()) + R"(","expires_in":2592000})",
                         "application/json");
  });
  serve("/text2audio", 200, "ID3audio", "audio/mp3");
  start();
  // A manager of its own, because the token endpoint is fixed by the options at construction and
  // the fixture's manager has the default one.
  CustomTTSManager baidu(http, mainQueue, clock,
                         CustomTTSManagerOptions{.baiduTokenEndpoint = server.url("/oauth/2.0/token")});
  TTSCustomConfig config = configFor(TTSProvider::baidu, "/text2audio");
  // For this provider the API key is sent as client_id and the app id as client_secret. Both hold
  // characters that need escaping.
  config.apiKey = "client id";
  config.appId = "s&cret";
  // These values lie outside what the request can carry as they stand: 15.9 is sent as 15, -3 is
  // raised to 0, and French is sent as zh. The upper-case format name must still be recognised,
  // giving aue 6.
  config.speakingRate = 15.9;
  config.pitch = -3;
  config.audioFormat = "WAV";
  config.languageCode = "fr-FR";
  auto call = [&](const TTSCustomConfig& c) {
    std::optional<CustomTTSResult> result;
    baidu.synthesize("你好 world", c, [&](CustomTTSResult r) { result = std::move(r); });
    EXPECT_TRUE(mainQueue.pumpUntil([&] { return result.has_value(); }, 10s));
    return result.value_or(CustomTTSResult{});
  };
  ASSERT_TRUE(call(config).ok());
  ASSERT_EQ(call(config).audio, "ID3audio");
  EXPECT_EQ(exchanges, 1);

  // The server logs each exchange after replying, so the order may differ.
  const auto all = seen(3);
  // One token exchange and two syntheses; a third exchange or a retry would change the count.
  ASSERT_EQ(all.size(), 3u);
  std::vector<Seen> tokens, syntheses;
  // Sorted by path rather than by position, which makes the checks below independent of the
  // logging order.
  for (const Seen& request : all) (request.path == "/oauth/2.0/token" ? tokens : syntheses).push_back(request);
  ASSERT_EQ(tokens.size(), 1u);
  ASSERT_EQ(syntheses.size(), 2u);
  EXPECT_EQ(tokens[0].query, "grant_type=client_credentials&client_id=client%20id&client_secret=s%26cret");
  const Seen& synthesis = syntheses[0];
  EXPECT_EQ(synthesis.contentType, "application/x-www-form-urlencoded");
  // Looks in the raw body, since the decoded parameters would look the same whether the space was
  // sent as %20 or as a plus sign.
  EXPECT_NE(synthesis.body.find("tex=%E4%BD%A0%E5%A5%BD%20world"), std::string::npos);
  EXPECT_EQ(synthesis.params.at("tok"), "tok1");
  EXPECT_EQ(synthesis.params.at("spd"), "15");
  EXPECT_EQ(synthesis.params.at("pit"), "0");
  EXPECT_EQ(synthesis.params.at("aue"), "6");
  EXPECT_EQ(synthesis.params.at("lan"), "zh");
  EXPECT_EQ(synthesis.params.at("per"), "1");
  EXPECT_EQ(synthesis.params.at("ctp"), "1");
  // An identifier of 32 characters, made anew for each synthesis rather than kept with the
  // manager.
  EXPECT_EQ(synthesis.params.at("cuid").size(), 32u);
  EXPECT_NE(synthesis.params.at("cuid"), syntheses[1].params.at("cuid"));

  // The app id is half of the cache's credentials, so the stored token no longer matches although
  // it has not expired.
  config.appId = "new secret";
  ASSERT_TRUE(call(config).ok());
  EXPECT_EQ(exchanges, 2);
}

// Baidu's access token travels in the form body: a 307 or 308 to another
// host would send it there, so the redirect is refused and that host hears
// nothing.
TEST(CustomTTSManagerRedirect, BaiduNeverSendsItsTokenAlongARedirectToAnotherHost) {
  MainQueue mainQueue;
  mainQueue.bindToCurrentThread();
  std::atomic<int> strangerHeard{0};
  std::string landing;
  // One authority signs for both servers and the client is told to trust it, so a certificate
  // error cannot be what stops the redirect. The example names reach the local servers through the
  // client's connectTo entries.
  test::TestCertificateAuthority authority;
  test::TlsLoopbackServer provider{authority, std::vector<std::string>{"tsn.example"}};
  test::TlsLoopbackServer stranger{authority, std::vector<std::string>{"other.example"}};
  // Accepts a POST to whatever path and answers with audio, so a followed redirect would show both
  // as a success and in the count.
  stranger.server().Post(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++strangerHeard;
    response.set_content("ID3audio", "audio/mp3");
  });
  stranger.start();
  // Set before the provider starts, because its handler reads this string from the server's
  // thread.
  landing = stranger.url("/text2audio", "other.example");
  provider.server().Post("/token", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"access_token":"SECRET-token","expires_in":3600})", "application/json");
  });
  provider.server().Post(R"(/text2audio/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    // The last part of the path chooses the status: /text2audio/307 answers 307.
    response.status = std::stoi(request.matches[1]);
    response.set_header("Location", landing);
  });
  provider.start();
  HttpClient http(mainQueue, HttpClient::Options{.caFile = authority.caFile(),
                                                 .connectTo = {provider.connectTo("tsn.example"),
                                                               stranger.connectTo("other.example")}});
  CustomTTSManager baidu(http, mainQueue, std::make_shared<ManualClock>(),
                         CustomTTSManagerOptions{.baiduTokenEndpoint = provider.url("/token", "tsn.example")});

  for (const int status : {307, 308}) {
    SCOPED_TRACE(status);
    TTSCustomConfig config;
    config.provider = TTSProvider::baidu;
    config.endpoint = provider.url("/text2audio/" + std::to_string(status), "tsn.example");
    config.apiKey = "id";
    config.appId = "secret";
    std::optional<CustomTTSResult> result;
    baidu.synthesize("你好", config, [&](CustomTTSResult r) { result = std::move(r); });
    // Must stop the test on a timeout, since the lines below dereference the result.
    ASSERT_TRUE(mainQueue.pumpUntil([&] { return result.has_value(); }, 10s));
    ASSERT_FALSE(result->ok());
    ASSERT_TRUE(result->error->httpError);
    EXPECT_EQ(result->error->httpError->kind, HttpError::Kind::transport);
    EXPECT_NE(result->error->httpError->message.find("redirect to another origin was refused"), std::string::npos)
        << result->error->httpError->message;
  }
  // Counted over both rounds, so neither status let a request through.
  EXPECT_EQ(strangerHeard.load(), 0);
}

// The provider can report failure inside a reply with status 200, so the body has to be examined
// at both steps. A failed exchange gets the BaiduAuth domain and a failed synthesis the Baidu one.
TEST_F(CustomTTSManagerTest, BaiduErrorsFromTheTokenAndTheSynthesis) {
  server.server().Post("/bad-token", [](const httplib::Request&, httplib::Response& response) {
    // An empty token counts as no token, and the text of `error` becomes the description.
    response.set_content(R"({"access_token":"","expires_in":0,"error":"invalid_client"})", "application/json");
  });
  server.server().Post("/token", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"access_token":"t","expires_in":3600})", "application/json");
  });
  serve("/json-error", 200, R"({"err_no":502,"err_msg":"bad token","sn":"x"})", "application/json");
  serve("/status", 503, "busy", "text/plain");
  start();
  TTSCustomConfig config = configFor(TTSProvider::baidu, "/json-error");
  config.apiKey = "a";
  {
    CustomTTSManager bad(http, mainQueue, clock, CustomTTSManagerOptions{.baiduTokenEndpoint = server.url("/bad-token")});
    std::optional<CustomTTSResult> result;
    bad.synthesize("x", config, [&](CustomTTSResult r) { result = r; });
    ASSERT_TRUE(mainQueue.pumpUntil([&] { return result.has_value(); }));
    expectError(*result, "CustomTTSManager.BaiduAuth", -1, "invalid_client");
  }
  CustomTTSManager baidu(http, mainQueue, clock, CustomTTSManagerOptions{.baiduTokenEndpoint = server.url("/token")});
  // In the first case the body's err_no and err_msg supply code and description, 502 and "bad
  // token", despite the 200 status. In the second the HTTP status supplies both, and the body
  // "busy" is left out.
  for (const auto& [path, domain, code, description] :
       {std::tuple<std::string, std::string, int, std::string>{"/json-error", "CustomTTSManager.Baidu", 502, "bad token"},
        {"/status", "CustomTTSManager.Baidu", 503, "HTTP 503"}}) {
    config.endpoint = server.url(path);
    std::optional<CustomTTSResult> result;
    baidu.synthesize("x", config, [&](CustomTTSResult r) { result = r; });
    ASSERT_TRUE(mainQueue.pumpUntil([&] { return result.has_value(); }));
    expectError(*result, domain, code, description);
  }
}

TEST_F(CustomTTSManagerTest, GeminiWrapsItsPcmInAWav) {
  // One second of 16-bit mono sound at 24000 samples a second. The length divides by three, so the
  // encoder below needs no padding.
  const std::string pcm(48000, '\x01');
  const std::string base64 = [&] {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < pcm.size(); i += 3) {
      const unsigned v = (static_cast<unsigned char>(pcm[i]) << 16) | (static_cast<unsigned char>(pcm[i + 1]) << 8) |
                         static_cast<unsigned char>(pcm[i + 2]);
      // Takes the 24 bits of three bytes as four groups of six, highest first, so 48000 bytes
      // become 64000 characters.
      for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(v >> s) & 63]);
    }
    return out;
  }();
  // This route is reached with an empty model name, so it also checks the default model. The text
  // part ahead of the audio must be passed over.
  serve("/v1beta/models/gemini-2.5-flash-preview-tts:generateContent", 200,
        R"({"candidates":[{"content":{"parts":[{"text":"hi"},{"inlineData":{"mimeType":"audio/L16;codec=pcm;rate=24000","data":")" +
            base64 + R"("}}]}}]})",
        "application/json");
  // The first candidate has text alone; the audio in the second is expected to go unused.
  serve("/v1beta/models/text-only:generateContent", 200,
        R"({"candidates":[{"content":{"parts":[{"text":"hi"}]}},{"content":{"parts":[{"inlineData":{"data":"AAAA"}}]}}]})",
        "application/json");
  start();
  TTSCustomConfig config = configFor(TTSProvider::gemini, "/v1beta/models/");
  config.apiKey = "g key";
  config.modelName = "";
  const auto result = run("hello", config);
  ASSERT_TRUE(result.ok());
  // The 44 bytes of WAV header and the 48000 of sound; the samples follow unchanged.
  EXPECT_EQ(result.audio->size(), 48044u);
  EXPECT_EQ(result.audio->substr(0, 4), "RIFF");
  EXPECT_EQ(result.audio->substr(44), pcm);
  const Seen request = seen(1).at(0);
  EXPECT_EQ(request.query, "key=g%20key");
  EXPECT_EQ(json::parse(request.body)["generationConfig"]["speechConfig"]["voiceConfig"]["prebuiltVoiceConfig"]["voiceName"],
            "Zephyr");

  config.modelName = "text-only";
  expectError(run("hello", config), "CustomTTSManager.Gemini", -1, "No audio data in Gemini response");
}

TEST_F(CustomTTSManagerTest, CustomAcceptsBase64OrRawAudioButNotAPage) {
  test::TempDir dir;
  SF_INFO info{};
  info.samplerate = 16000;
  info.channels = 1;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  SNDFILE* out = sf_open((dir / "a.mp3").c_str(), SFM_WRITE, &info);
  ASSERT_TRUE(out);
  const auto tone = test::toneBuffer(AudioFormat{16000, 1}, 8000);
  sf_writef_float(out, tone->samples(), 8000);
  // Closing completes the file, so it has to come before the file is read back.
  sf_close(out);
  std::ifstream in(dir / "a.mp3", std::ios::binary);
  const std::string mp3((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  serve("/b64", 200, R"({"audioContent":"AAEC"})", "application/json");
  serve("/raw", 200, mp3, "audio/mpeg");
  serve("/html", 200, "<html><body>Sign in</body></html>", "text/html");
  serve("/nob64", 200, R"({"audioContent":"%%%"})", "application/json");
  start();
  TTSCustomConfig config = configFor(TTSProvider::custom, "/b64");
  config.apiKey = "secret";
  // A missing voice is sent as an empty string; the field is not dropped from the body.
  config.voiceName = std::nullopt;
  ASSERT_EQ(run("hi", config).audio, std::string("\x00\x01\x02", 3));
  EXPECT_EQ(seen(1).at(0).authorization, "Bearer secret");
  EXPECT_EQ(json::parse(seen().at(0).body),
            json::parse(R"({"text":"hi","language":"en-US","voice":"","speed":1.0,"pitch":0.0,"format":"MP3"})"));

  config.endpoint = server.url("/raw");
  EXPECT_EQ(run("hi", config).audio, mp3);
  // Both replies have status 200, so the error code is -1 rather than an HTTP status: one body is
  // neither audio nor JSON, the other holds text that is not base64.
  for (const char* path : {"/html", "/nob64"}) {
    config.endpoint = server.url(path);
    const auto result = run("hi", config);
    ASSERT_TRUE(result.error) << path;
    EXPECT_EQ(result.error->domain, "CustomTTSManager.Custom");
    EXPECT_EQ(result.error->code, -1);
  }
}

// The limit is 60 seconds at the format's bytes per second, plus 64 KiB for what surrounds the
// audio. Google and Gemini send base64, which turns three bytes into four: LINEAR16 gives 5760000
// bytes, 7680000 encoded, 7745536 with the envelope. Baidu and custom replies are counted raw, so
// MP3 gives 2465536.
TEST(CustomTTSManagerBounds, AMinuteOfSpeechAtTheProvidersFormat) {
  constexpr std::size_t kEnvelope = 64u << 10;
  struct Case {
    TTSProvider provider;
    const char* format;
    std::size_t bound;
  };
  for (const Case& c : {Case{TTSProvider::google, "LINEAR16", 96000 * 60 / 3 * 4 + kEnvelope},
                        Case{TTSProvider::google, "MP3", 40000 * 60 / 3 * 4 + kEnvelope},
                        Case{TTSProvider::baidu, "wav", 32000 * 60 + kEnvelope},
                        Case{TTSProvider::baidu, "mp3", 40000 * 60 + kEnvelope},
                        Case{TTSProvider::gemini, "", 48000 * 60 / 3 * 4 + kEnvelope},
                        Case{TTSProvider::custom, "MP3", 40000 * 60 + kEnvelope},
                        Case{TTSProvider::custom, "wav", 96000 * 60 + kEnvelope}}) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(CustomTTSManager::replyBound(c.provider, c.format), c.bound);
  }
}

TEST_F(CustomTTSManagerTest, AReplyBeyondAMinuteOfSpeechIsRefused) {
  const std::size_t bound = CustomTTSManager::replyBound(TTSProvider::custom, "MP3");
  // One byte over the limit, with a body of known size, so the reply announces its length before
  // sending it.
  serve("/long", 200, std::string(bound + 1, 'x'), "audio/mpeg");
  start();
  TTSCustomConfig config = configFor(TTSProvider::custom, "/long");
  const auto result = run("hi", config);
  ASSERT_TRUE(result.error);
  ASSERT_TRUE(result.error->httpError);
  EXPECT_EQ(result.error->httpError->kind, HttpError::Kind::transport);
  EXPECT_EQ(result.error->httpError->receivedBytes, 0u) << "refused by its declared length";
}

}  // namespace
}  // namespace mivela
