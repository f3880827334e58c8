/*
 * Tests CustomSpeechManager from its pure helpers up to whole HTTP exchanges with servers on the
 * loopback interface. In the fixture tests, serve() registers canned replies before the server
 * starts, run() writes an audio file, calls transcribe() and pumps the main queue until the result
 * arrives, and last() hands back the request the server logged. RawServer stands beside that
 * server where the multipart body must be compared byte for byte. Captured log records are checked
 * too, for expected lines and for leaked secrets.
 */
#include "mivela/speech/CustomSpeechManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "Base64.h"
#include "mivela/core/UUID.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "speech/ExpectProviderError.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A key that percent-encoding changes, to catch it in either form.
const std::string kKey = "sk-SECRET/+key";
// The slash becomes %2F and the plus %2B. Google and Gemini tests expect this form in the query,
// while the bearer header carries kKey unencoded.
const std::string kEncodedKey = "sk-SECRET%2F%2Bkey";

// One raw HTTP exchange on 127.0.0.1: keeps the request's bytes exactly as
// they came (cpp-httplib would parse a multipart body away) and answers
// with `reply` as JSON.
class RawServer {
 public:
  // The zeroed address asks for port 0, so the system picks a free port and getsockname() reads it
  // back for url(). The thread starts last, once the listener is ready to accept.
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: shutdown() wakes a thread blocked in accept(), whose failure makes serve()
  // return. Joining first would wait forever on a server with no more clients.
  ~RawServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The body of the last request, once it has been answered.
  std::string lastBody() {
    // The client can have its reply before serve() has stored the body, hence the wait for an
    // answer not yet taken. Taking catches up with the whole count, so several unread answers
    // yield just the newest body. After 5 s without a new answer the previous body is returned.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return answered_ > taken_; });
    taken_ = answered_;
    return body_;
  }

 private:
  // Handles one connection at a time and one request per connection: read it all, reply, close,
  // then publish the body.
  void serve() {
    for (;;) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::string data;
      char chunk[65536];
      std::size_t headerEnd = std::string::npos;
      std::size_t contentLength = 0;
      for (;;) {
        const ssize_t got = recv(connection, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        data.append(chunk, static_cast<std::size_t>(got));
        // headerEnd is set once, by the chunk that completes the blank line, so the headers are
        // parsed a single time even when the body needs many more reads.
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
          std::string headers = data.substr(0, headerEnd);
          // Header names are case-insensitive, so the copy is lowered before searching; the body
          // in data stays untouched.
          for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          const auto at = headers.find("content-length:");
          // 15 is the length of "content-length:", and stoul skips the space after it. Without the
          // header the length stays 0 and reading ends with the headers.
          if (at != std::string::npos) contentLength = std::stoul(headers.substr(at + 15));
          // A client that sends this header may hold its body back until the interim reply comes,
          // which would stall the read loop.
          if (headers.find("expect: 100-continue") != std::string::npos) {
            const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
            send(connection, go.data(), go.size(), MSG_NOSIGNAL);
          }
        }
        // The 4 covers the blank line's "\r\n\r\n". With headers ending at 100 and a 50-byte body,
        // reading stops at 154 bytes; waiting for the peer to close would hang, as it is waiting
        // for the reply.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
      }
      const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(reply_.size()) + "\r\nConnection: close\r\n\r\n" + reply_;
      send(connection, response.data(), response.size(), MSG_NOSIGNAL);
      close(connection);
      std::lock_guard lock(mutex_);
      // A connection that ended before its headers were complete leaves an empty body, but still
      // counts as answered so that lastBody() wakes.
      body_ = headerEnd == std::string::npos ? std::string() : data.substr(headerEnd + 4);
      ++answered_;
      changed_.notify_all();
    }
  }

  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string body_;
  // Answers sent so far, against taken_, the count at the last lastBody() call; both are guarded
  // by mutex_.
  int answered_ = 0;
  int taken_ = 0;
  std::thread thread_;
};

// What the server saw of one request. The query is kept as sent, still percent-encoded, without
// its question mark.
struct Seen {
  std::string path, query, body, contentType, authorization;
};

class CustomSpeechManagerTest : public ::testing::Test {
 protected:
  // Binding the queue to the test thread lets run() pump it there. The logger runs on a server
  // thread, so it shares requests with last() under the mutex. Allowing one request per connection
  // keeps connections from being reused between exchanges.
  void SetUp() override {
    mainQueue.bindToCurrentThread();
    server.server().set_keep_alive_max_count(1);
    server.server().set_logger([this](const httplib::Request& request, const httplib::Response&) {
      std::lock_guard lock(mutex);
      Seen seen{request.path, {}, request.body, request.get_header_value("Content-Type"),
                request.get_header_value("Authorization")};
      // The query is cut from the raw target because the parsed parameters are already decoded,
      // which would hide whether the key was encoded.
      const auto question = request.target.find('?');
      if (question != std::string::npos) seen.query = request.target.substr(question + 1);
      requests.push_back(seen);
    });
  }

  // Answers POST only. The pattern is matched as a regular expression, and the handler copies its
  // arguments because it runs long after this call returns.
  void serve(const std::string& pattern, int status, std::string body, std::string type = "application/json") {
    server.server().Post(pattern, [=](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, type);
    });
  }

  // An empty path leaves the endpoint itself empty, which is how the bad-URL tests ask for it. The
  // model name is left unset, so a provider's default applies unless the test sets one.
  SpeechCustomConfig configFor(SpeechProvider provider, const std::string& path, std::string key = kKey) {
    SpeechCustomConfig config;
    config.provider = provider;
    config.endpoint = path.empty() ? std::string() : server.url(path);
    config.apiKey = std::move(key);
    return config;
  }

  std::filesystem::path writeAudio(const std::string& bytes) {
    const auto file = dir / ("audio" + std::to_string(files++) + ".wav");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  // Makes the asynchronous call look synchronous: the callback fills result while this thread
  // pumps the queue. If nothing comes within 10 s, the test is marked failed and a default result
  // is returned.
  CustomSpeechResult run(const std::string& audio, const SpeechCustomConfig& config, const std::string& language) {
    std::optional<CustomSpeechResult> result;
    manager.transcribe(writeAudio(audio), config, language, [&](CustomSpeechResult r) { result = std::move(r); });
    EXPECT_TRUE(mainQueue.pumpUntil([&] { return result.has_value(); }, 10s));
    return result.value_or(CustomSpeechResult{});
  }

  // The server logs after replying, so wait a little for the request.
  Seen last() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (requests.size() > taken || std::chrono::steady_clock::now() > deadline) {
          if (requests.size() <= taken) return {};
          // Marks earlier unread requests as taken too and returns the newest, so a request to be
          // checked needs its last() before the next run(). If none arrives in 5 s, an empty Seen
          // comes back and the caller's comparisons fail.
          taken = requests.size();
          return requests.back();
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  test::TempDir dir;
  int files = 0;
  LogCapture logs;
  // Declared before http and manager, which are constructed from it; members are built in this
  // order.
  MainQueue mainQueue;
  HttpClient http{mainQueue};
  CustomSpeechManager manager{http, mainQueue};
  std::mutex mutex;
  std::vector<Seen> requests;
  std::size_t taken = 0;
  // Declared last so that it is destroyed first, while the mutex and the request list its logger
  // uses still exist.
  test::LoopbackServer server;
};

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since that matches everywhere.
std::string replacingAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

using test::expectError;

TEST(CustomSpeechManagerForms, WavHeaderLanguagesAndModels) {
  const std::string header = CustomSpeechManager::wavHeader(0);
  // With no data the RIFF size is 36, the 44 header bytes less the first 8. Numbers are
  // little-endian: 0x80, 0x3E is 16000 samples a second, and 0x00, 0x7D is 32000 bytes a second
  // for mono 16-bit sound.
  const unsigned char golden[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                    16,  0,   0,   0,   1,  0, 1, 0, 0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0,
                                    2,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  EXPECT_EQ(header, std::string(reinterpret_cast<const char*>(golden), 44));
  // 1,888,000 is 59 s at 32,000 bytes a second, and the RIFF size adds 36. Three bytes are enough
  // to compare, as the value is below 2^24; the unsigned casts stop bytes above 127 from turning
  // negative.
  const std::string big = CustomSpeechManager::wavHeader(1'888'000);
  EXPECT_EQ(static_cast<unsigned char>(big[4]) | static_cast<unsigned char>(big[5]) << 8 |
                static_cast<unsigned char>(big[6]) << 16,
            1'888'036u);

  struct Case {
    const char* language;
    const char* full;
    const char* base;
  };
  // The full form turns each underscore into a hyphen. The base form is the first non-empty piece
  // between underscores, so "_CN" gives "CN", and "__", which has no such piece, comes back whole.
  for (const Case& c : {Case{"zh_CN", "zh-CN", "zh"}, Case{"auto", "auto", "auto"}, Case{"", "", ""},
                        Case{"_CN", "-CN", "CN"}, Case{"en", "en", "en"}, Case{"zh_Hant_TW", "zh-Hant-TW", "zh"},
                        Case{"__", "--", "__"}}) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(CustomSpeechManager::fullLanguage(c.language), c.full);
    EXPECT_EQ(CustomSpeechManager::baseLanguage(c.language), c.base);
  }

  SpeechCustomConfig config;
  config.provider = SpeechProvider::dashscope;
  // This name is replaced for DashScope only; the custom provider sends it as written. An empty
  // name and an absent one both fall back to the provider's default.
  config.modelName = "qwen-audio-asr";
  EXPECT_EQ(CustomSpeechManager::model(config), "qwen3-asr-flash");
  config.provider = SpeechProvider::custom;
  EXPECT_EQ(CustomSpeechManager::model(config), "qwen-audio-asr");
  config.modelName = "";
  EXPECT_EQ(CustomSpeechManager::model(config), "whisper-1");
  config.provider = SpeechProvider::groq;
  config.modelName = std::nullopt;
  EXPECT_EQ(CustomSpeechManager::model(config), "whisper-large-v3-turbo");
}

TEST(CustomSpeechManagerForms, GoogleCutKeepsTheLatest59Seconds) {
  // Exactly the limit: a 44-byte header plus 59 * 32,000 bytes of sound, which must pass through
  // unchanged.
  std::string whole(1'888'044, '\0');
  // Neighbouring bytes differ in this pattern, so a cut that is off by one byte shows up.
  for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>(i * 7);
  EXPECT_EQ(CustomSpeechManager::cutForGoogle(whole), whole);
  // One byte over the limit. The kept sound starts at 1,888,045 - 1,888,000 = offset 45, so the
  // old header and the first sound byte go, and a new header is put in front.
  const std::string longer = whole + "\x5A";
  const std::string cut = CustomSpeechManager::cutForGoogle(longer);
  ASSERT_EQ(cut.size(), 1'888'044u);
  EXPECT_EQ(cut.substr(0, 44), CustomSpeechManager::wavHeader(1'888'000));
  EXPECT_EQ(cut.substr(44), longer.substr(longer.size() - 1'888'000));
}

TEST_F(CustomSpeechManagerTest, GoogleGoldenBodiesKeyAndJoinedTranscripts) {
  // The reply mixes usable and unusable results: the first alternative of each is taken, and
  // results with an empty or absent list are skipped. The pieces are joined without a separator or
  // trimming, so the spaces around "world" survive.
  serve("/v1/speech:recognize",
        200, R"({"results":[{"alternatives":[{"transcript":"你好"},{"transcript":"x"}]},{"alternatives":[]},)"
             R"({"foo":1},{"alternatives":[{"transcript":" world "}]}]})");
  server.start();
  auto result = run("abc", configFor(SpeechProvider::google, "/v1/speech:recognize"), "zh_CN");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result.text, "你好 world ");
  Seen seen = last();
  EXPECT_EQ(seen.query, "key=" + kEncodedKey);
  EXPECT_EQ(seen.contentType, "application/json");
  EXPECT_EQ(seen.authorization, "");
  // "YWJj" is the base64 of "abc". Comparing parsed JSON leaves the order of the object's keys
  // free.
  EXPECT_EQ(json::parse(seen.body),
            json::parse(R"({"config":{"encoding":"LINEAR16","sampleRateHertz":16000,"languageCode":"zh-CN"},)"
                        R"("audio":{"content":"YWJj"}})"));

  // "auto" is sent as it is; a query gets "&"; a "key=" already there stays.
  auto config = configFor(SpeechProvider::google, "/v1/speech:recognize?alt=json");
  EXPECT_TRUE(run("abc", config, "auto").ok());
  seen = last();
  EXPECT_EQ(seen.query, "alt=json&key=" + kEncodedKey);
  EXPECT_EQ(json::parse(seen.body)["config"]["languageCode"], "auto");
  config.endpoint = server.url("/v1/speech:recognize?key=own");
  EXPECT_TRUE(run("abc", config, "").ok());
  seen = last();
  EXPECT_EQ(seen.query, "key=own");
  EXPECT_EQ(json::parse(seen.body)["config"]["languageCode"], "");
  // With an empty key the parameter is left out altogether, unlike Gemini, which still sends
  // "key=".
  config = configFor(SpeechProvider::google, "/v1/speech:recognize", "");
  EXPECT_TRUE(run("abc", config, "en").ok());
  EXPECT_EQ(last().query, "");
}

TEST_F(CustomSpeechManagerTest, GoogleSendsTheCutAudioButLogsTheSizePassedIn) {
  serve("/r", 200, "{}");
  server.start();
  // One byte too long, with a marked last byte: finding 'z' at the end of the sent audio proves
  // that the tail was kept and not the beginning.
  std::string audio(1'888'045, 'a');
  audio.back() = 'z';
  auto result = run(audio, configFor(SpeechProvider::google, "/r"), "en");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result.text, "");
  const auto sent = decodeBase64(json::parse(last().body)["audio"]["content"].get<std::string>());
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->size(), 1'888'044u);
  EXPECT_EQ(sent->substr(0, 44), CustomSpeechManager::wavHeader(1'888'000));
  EXPECT_EQ(sent->back(), 'z');
  EXPECT_TRUE(logs.contains("Sliced to last 59 seconds (size: 1888044 bytes)"));
  EXPECT_TRUE(logs.contains("with audio size: 1888045 bytes"));
  EXPECT_TRUE(logs.contains("Alternative count: 0"));
}

TEST_F(CustomSpeechManagerTest, GeminiGoldenBodiesAndUrl) {
  // Only the first candidate counts. Its text parts are joined, the part without text is skipped,
  // and the ends are trimmed: "\n 你好" and "世界 \n" become "你好世界".
  serve(R"(/v1beta/models/.*)", 200,
        R"({"candidates":[{"content":{"parts":[{"text":"\n 你好"},{"inline":1},{"text":"世界 \n"}]}},)"
        R"({"content":{"parts":[{"text":"ignored"}]}}]})");
  server.start();
  auto config = configFor(SpeechProvider::gemini, "/v1beta/models/");
  auto result = run("abc", config, "zh_CN");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result.text, "你好世界");
  Seen seen = last();
  EXPECT_EQ(seen.path, "/v1beta/models/gemini-3.5-transcribe:generateContent");
  EXPECT_EQ(seen.query, "key=" + kEncodedKey);
  EXPECT_EQ(seen.authorization, "");
  EXPECT_EQ(json::parse(seen.body),
            json::parse(R"({"contents":[{"parts":[{"text":"Transcribe this audio verbatim in language zh. )"
                        R"(Output only the transcript, no commentary."},)"
                        R"({"inline_data":{"mime_type":"audio/wav","data":"YWJj"}}]}]})"));

  // An endpoint that already ends in a slash gets no further one, and a doubled slash is kept as
  // it is, so the path becomes "/v1beta/models//m:generateContent".
  config.endpoint = server.url("/v1beta/models//");
  config.modelName = "m";
  config.apiKey = "";
  EXPECT_TRUE(run("abc", config, "auto").ok());
  seen = last();
  EXPECT_EQ(seen.path, "/v1beta/models//m:generateContent");
  EXPECT_EQ(seen.query, "key=");
  // For "auto" the words "in language ..." drop out of the prompt; a real language goes in by its
  // base form, as "zh" above.
  EXPECT_EQ(json::parse(seen.body)["contents"][0]["parts"][0]["text"],
            "Transcribe this audio verbatim. Output only the transcript, no commentary.");
}

TEST_F(CustomSpeechManagerTest, DashScopeGoldenBodiesAndChatEndpoint) {
  serve("/v1/chat/completions", 200, R"({"choices":[{"message":{"content":"  识别结果\n"}}]})");
  server.start();
  // Only the chat path is served here, so the run succeeds only if the transcription endpoint is
  // rewritten to it. An endpoint that already is the chat path stays, as the second half checks.
  auto config = configFor(SpeechProvider::dashscope, "/v1/audio/transcriptions");
  config.modelName = "qwen-audio-asr";
  auto result = run("abc", config, "zh_CN");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result.text, "识别结果");
  Seen seen = last();
  EXPECT_EQ(seen.path, "/v1/chat/completions");
  EXPECT_EQ(seen.authorization, "Bearer " + kKey);
  EXPECT_EQ(json::parse(seen.body),
            json::parse(R"({"model":"qwen3-asr-flash","messages":[{"role":"user","content":[{"type":"input_audio",)"
                        R"("input_audio":{"data":"data:audio/wav;base64,YWJj"}}]}],"stream":false,)"
                        R"("asr_options":{"language":"zh","enable_itn":false}})"));

  config = configFor(SpeechProvider::dashscope, "/v1/chat/completions", "");
  EXPECT_TRUE(run("abc", config, "auto").ok());
  seen = last();
  EXPECT_EQ(seen.path, "/v1/chat/completions");
  EXPECT_EQ(seen.authorization, "");
  // For "auto" the whole options object is missing, not just its language, so enable_itn is not
  // sent either.
  EXPECT_FALSE(json::parse(seen.body).contains("asr_options"));
}

TEST_F(CustomSpeechManagerTest, WhisperExactMultipartBytes) {
  serve("/v1/audio/transcriptions", 200, R"({"text":"  hello \n","x":1})");
  server.start();
  RawServer raw(R"({"text":"  hello \n","x":1})");
  // The explicit length keeps the bytes after the embedded NUL. NUL, a line break and a byte that
  // is not UTF-8 would expose code that treats the audio as text.
  const std::string audio("RIFF\0\r\n\xff", 8);
  for (const std::string language : {"zh_CN", "auto"}) {
    SCOPED_TRACE(language);
    auto config = configFor(SpeechProvider::siliconflow, "/v1/audio/transcriptions");
    // The headers from the cpp-httplib server, the bytes from the raw one.
    EXPECT_TRUE(run(audio, config, language).ok());
    Seen seen = last();
    config.endpoint = raw.url("/v1/audio/transcriptions");
    auto result = run(audio, config, language);
    ASSERT_TRUE(result.ok()) << result.error->domain << " " << result.error->code << " " << result.error->description;
    // Whisper text is returned untrimmed, unlike that of Gemini and DashScope.
    EXPECT_EQ(*result.text, "  hello \n");
    const std::string rawBody = raw.lastBody();
    EXPECT_EQ(seen.authorization, "Bearer " + kKey);
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(seen.contentType.starts_with(prefix));
    const std::string boundary = seen.contentType.substr(prefix.size());
    // "Boundary-" has 9 characters and a UUID in text form 36.
    ASSERT_EQ(boundary.size(), 9u + 36u);
    EXPECT_TRUE(boundary.starts_with("Boundary-"));
    EXPECT_TRUE(UUID::fromString(boundary.substr(9)));
    const std::string uuid = boundary.substr(9);
    EXPECT_EQ(uuid, UUID::fromString(uuid)->uuidString());  // upper case
    // The parts must come in the order file, model, language, each ending in a line break, with
    // the closing boundary last. The language part is left out for "auto".
    std::string expected = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                           "Content-Type: audio/wav\r\n\r\n" +
                           audio + "\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nFunAudioLLM/SenseVoiceSmall\r\n";
    if (language != "auto") {
      expected += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nzh\r\n";
    }
    expected += "--" + boundary + "--\r\n";
    // The raw exchange had a boundary of its own.
    const std::size_t rawBoundaryEnd = rawBody.find("\r\n");
    ASSERT_NE(rawBoundaryEnd, std::string::npos);
    // The body opens with "--" and the boundary, so the boundary runs from offset 2 to the first
    // line break.
    const std::string rawBoundary = rawBody.substr(2, rawBoundaryEnd - 2);
    EXPECT_NE(rawBoundary, boundary);
    EXPECT_EQ(rawBody, replacingAll(expected, boundary, rawBoundary));
  }
  // No key: no authorization header; an empty language is still sent.
  run(audio, configFor(SpeechProvider::custom, "/v1/audio/transcriptions", ""), "");
  EXPECT_EQ(last().authorization, "");
  auto config = configFor(SpeechProvider::custom, "", "");
  config.endpoint = raw.url("/t");
  EXPECT_TRUE(run(audio, config, "").ok());
  // Two line breaks end the part's headers and the third follows the empty value.
  EXPECT_NE(raw.lastBody().find("name=\"language\"\r\n\r\n\r\n"), std::string::npos);
}

TEST_F(CustomSpeechManagerTest, OnlyStatus200SucceedsAndErrorBodiesBecomeDescriptions) {
  serve("/created", 201, R"({"text":"fine"})");
  // The wildcard is for Gemini, which appends a model path to its endpoint.
  serve("/denied.*", 401, R"({"error":"bad key"})");
  serve("/empty", 500, "");
  // These bytes are not valid UTF-8, so the body cannot serve as a description and the provider's
  // fallback text is expected instead.
  serve("/binary.*", 502, std::string("\xff\xfe\x80", 3), "application/octet-stream");
  serve("/nottext", 200, R"({"text":3})");
  // An alternative without a transcript is a decoding error, whereas an empty list of alternatives
  // is merely skipped.
  serve("/noalternativetext", 200, R"({"results":[{"alternatives":[{"confidence":1}]}]})");
  server.start();
  expectError(run("a", configFor(SpeechProvider::openai, "/created"), "en"), "CustomSpeechManager.Whisper", 201,
              R"({"text":"fine"})");
  expectError(run("a", configFor(SpeechProvider::gemini, "/denied"), "en"), "CustomSpeechManager.Gemini", 401,
              R"({"error":"bad key"})");
  // An empty body is still valid text, so the description stays empty and the fallback is not
  // used.
  expectError(run("a", configFor(SpeechProvider::dashscope, "/empty"), "en"), "CustomSpeechManager.DashScope", 500,
              "");
  struct Fallback {
    SpeechProvider provider;
    const char* domain;
    const char* text;
  };
  for (const Fallback& f : {Fallback{SpeechProvider::google, "CustomSpeechManager.Google", "Google STT error"},
                            Fallback{SpeechProvider::gemini, "CustomSpeechManager.Gemini", "Gemini STT error"},
                            Fallback{SpeechProvider::dashscope, "CustomSpeechManager.DashScope", "DashScope STT error"},
                            Fallback{SpeechProvider::zhipu, "CustomSpeechManager.Whisper", "Server error"}}) {
    SCOPED_TRACE(f.domain);
    auto config = configFor(f.provider, "/binary");
    expectError(run("a", config, "en"), f.domain, 502, f.text);
  }
  auto decoding = run("a", configFor(SpeechProvider::groq, "/nottext"), "en");
  ASSERT_TRUE(decoding.error);
  EXPECT_EQ(decoding.error->domain, "JSONDecoding");
  decoding = run("a", configFor(SpeechProvider::google, "/noalternativetext"), "en");
  ASSERT_TRUE(decoding.error);
  EXPECT_EQ(decoding.error->domain, "JSONDecoding");
}

TEST_F(CustomSpeechManagerTest, UnreadableFilesFailSilentlyAndBadEndpointsFailAsBadURLs) {
  server.start();
  std::optional<CustomSpeechResult> result;
  manager.transcribe(dir / "missing.wav", configFor(SpeechProvider::openai, "/x"), "en",
                     [&](CustomSpeechResult r) { result = std::move(r); });
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return result.has_value(); }, 5s));
  ASSERT_TRUE(result->error);
  EXPECT_EQ(result->error->domain, "File");
  EXPECT_EQ(result->error->code, ENOENT);
  // Cleared so that the next pump waits for the second callback and does not stop at the first
  // result.
  result.reset();
  // A directory exists but cannot be read as a file, and must end in the same error domain.
  manager.transcribe(dir.path(), configFor(SpeechProvider::openai, "/x"), "en",
                     [&](CustomSpeechResult r) { result = std::move(r); });
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return result.has_value(); }, 5s));
  EXPECT_EQ(result->error->domain, "File");
  // This has to come before the bad endpoints below, which do write log lines.
  EXPECT_TRUE(logs.records().empty());

  for (const SpeechProvider provider :
       {SpeechProvider::custom, SpeechProvider::google, SpeechProvider::gemini, SpeechProvider::dashscope}) {
    auto failed = run("a", configFor(provider, ""), "en");
    expectError(failed, "URLError", -1000, "bad URL");
  }
  EXPECT_TRUE(logs.contains("[CustomSpeechManager.Whisper] Invalid URL: "));
  EXPECT_TRUE(logs.contains("[CustomSpeechManager.Google] Invalid URL string: "));
  EXPECT_TRUE(logs.contains("[CustomSpeechManager.Gemini] Invalid URL"));
  EXPECT_TRUE(logs.contains("[CustomSpeechManager.DashScope] Invalid URL: "));
  EXPECT_TRUE(logs.contains("[CustomSpeechManager] Transcription failed. Error: URLError -1000"));
}

TEST_F(CustomSpeechManagerTest, NoLogLineHoldsTheKeyAndTextsStayAtDebugLevel) {
  // One reply that all four providers accept: text for Whisper, empty lists for Google and
  // DashScope, and no candidates for Gemini. It repeats the key, so logging the reply at any level
  // would be caught.
  const std::string echo = R"({"text":"said )" + kKey + R"(","results":[],"choices":[]})";
  // Registered before the catch-all, because the server uses the first pattern that matches.
  serve("/fail.*", 403, "denied for " + kKey);
  serve(R"(/.*)", 200, echo);
  server.start();
  for (const SpeechProvider provider :
       {SpeechProvider::google, SpeechProvider::gemini, SpeechProvider::dashscope, SpeechProvider::deepinfra}) {
    // Gemini appends its own path, so only the others get the key in a query.
    auto config = configFor(provider, provider == SpeechProvider::gemini ? "/ok" : "/ok?user=" + kKey);
    auto okResult = run("a", config, "zh_CN");
    EXPECT_TRUE(okResult.ok()) << okResult.error->domain << " " << okResult.error->code << " "
                               << okResult.error->description;
    config = configFor(provider, "/fail");
    EXPECT_FALSE(run("a", config, "zh_CN").ok());
  }
  run("a", configFor(SpeechProvider::custom, ""), "en");
  const auto records = logs.records();
  // Without any records the loop below would check nothing and pass.
  ASSERT_FALSE(records.empty());
  for (const LogRecord& record : records) {
    SCOPED_TRACE(record.message);
    EXPECT_EQ(record.message.find(kKey), std::string::npos);
    EXPECT_EQ(record.message.find(kEncodedKey), std::string::npos);
    // The key is banned at every level in both forms; transcripts, error bodies and the server's
    // address are banned only above debug.
    if (record.level > Logger::Level::debug) {
      EXPECT_EQ(record.message.find("said"), std::string::npos);
      EXPECT_EQ(record.message.find("denied"), std::string::npos);
      EXPECT_EQ(record.message.find("127.0.0.1"), std::string::npos);
    }
  }
  EXPECT_TRUE(logs.contains("[CustomSpeechManager] Starting transcription. Provider: Google, Audio size: 1 bytes, "
                            "Language: zh_CN"));
  EXPECT_TRUE(logs.contains("[CustomSpeechManager.Whisper] Received response with status code: 403"));
}

TEST_F(CustomSpeechManagerTest, ADripEndsAtTheTotalTimeLimit) {
  server.server().Post("/drip", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
      // Two bytes every 50 ms up to 400 would take 200 writes, about 10 s. The steady trickle
      // never reaches the 5 s idle limit, so only the 400 ms total can end the request.
      if (offset >= 400) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(50ms);
      return sink.write("  ", 2);
    });
  });
  server.start();
  CustomSpeechManager bounded(http, mainQueue, {.idleTimeout = 5s, .totalTimeout = 400ms});
  std::optional<CustomSpeechResult> result;
  bounded.transcribe(writeAudio(std::string(1000, '\0')), configFor(SpeechProvider::custom, "/drip"), "zh",
                     [&](CustomSpeechResult r) { result = std::move(r); });
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return result.has_value(); }, 10s));
  ASSERT_TRUE(result->error);
  ASSERT_TRUE(result->error->httpError);
  EXPECT_EQ(result->error->httpError->kind, HttpError::Kind::timeout);
}

}  // namespace
}  // namespace mivela
