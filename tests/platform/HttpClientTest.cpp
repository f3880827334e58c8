/*
 * Exercises the HTTP client against real loopback servers: plain requests, typed failures, time
 * limits, cancelling, blocking waits, file downloads and URL parsing. Handlers run on the server's
 * threads, while completions arrive through a main queue that the test thread must pump; nothing
 * completes there until it does. State shared between the two sides is therefore atomic or sits
 * behind a gate. Tests that expect silence pump the queue for a fixed time, so that a stray
 * completion would have its chance to show.
 */
#include "mivela/platform/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;

// A gate a handler waits at until the test opens it (or the server ends).
class Gate {
 public:
  // The gate stays open, so handlers that come to it later pass straight through.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // The predicate covers both spurious wake-ups and a gate opened before the wait began. The
  // ten-second limit lets the handler thread finish even when a test fails before it opens the
  // gate.
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Binary mode, so the bytes compare exactly with what the server sent.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() { queue.bindToCurrentThread(); }

  // Sends and pumps the main queue until the completion runs.
  HttpResult roundTrip(HttpRequest request) {
    // The completion writes to this local, so the queue is pumped before returning. If nothing
    // arrives in ten seconds, the expectation fails and a default result is returned.
    std::optional<HttpResult> result;
    client.send(std::move(request), [&](HttpResult r) { result = std::move(r); });
    EXPECT_TRUE(queue.pumpUntil([&] { return result.has_value(); }, 10s));
    return result.value_or(HttpResult{});
  }

  std::atomic<int> hits{0};
  LoopbackServer server;
  MainQueue queue;
  // Declared last, so it is destroyed before the queue and the server it works with.
  HttpClient client{queue};
};

TEST_F(HttpClientTest, PostsHeadersAndBodyAndReadsTheReplyAfterARedirect) {
  server.server().Post("/old", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 307;  // keeps the method and the body
    // A relative address stays on the same origin, which is why the Authorization header may
    // travel along. The echo from /chat proves that it did.
    res.set_header("Location", "/chat");
  });
  server.server().Post("/chat", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Reply", "yes");
    res.set_content(req.get_header_value("Authorization") + "|" + req.get_header_value("Content-Type") + "|" + req.body,
                    "text/plain");
  });
  server.start();

  const auto result = roundTrip({.method = "POST",
                                 .url = server.url("/old"),
                                 .headers = {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}},
                                 .body = R"({"q":"你好"})"});
  ASSERT_TRUE(result.ok()) << result.error->message;
  EXPECT_EQ(result.response.status, 200);
  EXPECT_EQ(result.response.body, R"(Bearer k|application/json|{"q":"你好"})");
  // Asked for in a different case than the server sent, since header names are compared without
  // regard to case.
  EXPECT_EQ(result.response.header("x-REPLY"), "yes");
}

TEST_F(HttpClientTest, FailuresAreTypedAndNothingIsLogged) {
  // Captures from before the first request, so the two checks at the end cover every failure made
  // in this test.
  LogCapture logs;
  server.server().Get("/missing", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<html>not here</html>", "text/html");
  });
  server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(600ms);
    res.set_content("late", "text/plain");
  });
  // Registered after the specific paths: httplib tries handlers in the order they were added, so
  // /missing and /slow keep their own. It counts what arrives, which shows whether a bad URL ever
  // led to a request.
  server.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("ok", "text/plain");
  });
  server.start();

  // An empty text, a text without a scheme, two schemes other than http, a space in the host and a
  // bare address. isValidURL has to agree with what sending does for each of them.
  for (const std::string bad : {"", "not a url", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://exa mple.com/",
                                "127.0.0.1/x"}) {
    const auto result = roundTrip({.url = bad});
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error->kind, HttpError::Kind::badURL) << bad;
    EXPECT_FALSE(HttpClient::isValidURL(bad)) << bad;
  }
  EXPECT_EQ(hits.load(), 0);

  // The key travels both in the query and in a header, so the log check at the end covers both
  // ways it could leak.
  auto result = roundTrip({.url = server.url("/missing?key=secret-key"), .headers = {{"Authorization", "Bearer secret-key"}}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->kind, HttpError::Kind::httpStatus);
  EXPECT_EQ(result.error->status, 404);
  EXPECT_EQ(result.error->body, "<html>not here</html>");

  // The handler sleeps 600 ms, well past this 150 ms limit, and would otherwise have answered
  // normally.
  result = roundTrip({.url = server.url("/slow?key=secret-key"), .timeout = 150ms});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->kind, HttpError::Kind::timeout);

  // Starting a server and stopping it again yields an address that was real a moment ago and has
  // no listener now.
  LoopbackServer closed;
  closed.start();
  const auto deadUrl = closed.url("/x?key=secret-key");
  closed.stop();
  result = roundTrip({.url = deadUrl});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->kind, HttpError::Kind::transport);
  EXPECT_FALSE(result.error->message.empty());
  // The address is kept out of the message as well as out of the log.
  EXPECT_EQ(result.error->message.find("127.0.0.1"), std::string::npos);

  EXPECT_FALSE(logs.contains("secret-key"));
  EXPECT_FALSE(logs.contains("127.0.0.1"));
}

// Each failure carries the key of the text the user reads for it, naming
// what broke: the client's own message is English developer text.
TEST_F(HttpClientTest, EachFailureNamesWhatBrokeIt) {
  // A second server on the same loopback address has another port, and a port is part of the
  // origin, so a redirect there leaves the first one's origin.
  LoopbackServer elsewhere;
  elsewhere.start();
  server.server().Post("/moved", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", elsewhere.url("/chat"));
  });
  server.server().Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/loop");
  });
  server.server().Get("/cut", [&](const httplib::Request&, httplib::Response& res) {
    // Declares 100 bytes and delivers five, so the client can tell the reply is incomplete only by
    // counting against the declared length.
    res.set_content_provider(100, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("short", 5);
      return false;  // drops the connection with 95 bytes owed
    });
  });
  server.server().Get("/missing", [&](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(600ms);
    res.set_content("late", "text/plain");
  });
  server.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(4096, 'x'), "text/plain");
  });
  server.start();
  LoopbackServer closed;
  closed.start();
  const std::string deadUrl = closed.url("/x");
  closed.stop();

  // Filled in after the servers have started, because the addresses come from them. The
  // unresolvable host uses the reserved .invalid domain, which no public name server will answer
  // for. The large reply is 4096 bytes against a bound of 1024.
  const struct {
    const char* name;
    HttpRequest request;
    std::string_view key;
  } cases[] = {
      {"a redirect to another origin with a key",
       {.method = "POST", .url = server.url("/moved"), .headers = {{"Authorization", "Bearer k"}}},
       "Http_Err_Redirect_Refused"},
      {"a host name that does not resolve", {.url = "http://mivela-client.invalid/x"}, "Http_Err_Host_Not_Found"},
      {"nothing listening", {.url = deadUrl}, "Http_Err_Cannot_Connect"},
      {"a reply cut short", {.url = server.url("/cut")}, "Http_Err_Connection_Lost"},
      {"a redirect loop", {.url = server.url("/loop")}, "Http_Err_Too_Many_Redirects"},
      {"a reply past its bound", {.url = server.url("/big"), .maxBodyBytes = 1024}, "Http_Err_Too_Large"},
      {"a time-out", {.url = server.url("/slow"), .timeout = 150ms}, "Http_Err_Timed_Out"},
      {"a bad URL", {.url = "not a url"}, "Http_Err_Bad_URL"},
      {"a refusing status", {.url = server.url("/missing")}, "Http_Err_Status"},
  };
  for (const auto& test : cases) {
    const auto result = roundTrip(test.request);
    ASSERT_FALSE(result.ok()) << test.name;
    // The client's own message is printed on a mismatch, since it tells more about the actual
    // cause than the key does.
    EXPECT_EQ(result.error->messageKey(), test.key) << test.name << ": " << result.error->message;
  }
}

// With a total limit of zero only the idle limit applies; taken literally, zero would end the
// first request at once. A silence of 1.2 s passes under a 3 s limit, and one of 3.5 s fails under
// a 2 s limit.
TEST_F(HttpClientTest, IdleTimeoutsEndRequestsThatStaySilentTooLong) {
  server.server().Get("/pause", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1200ms);
    res.set_content("after a pause", "text/plain");
  });
  server.server().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(3500ms);
    res.set_content("late", "text/plain");
  });
  server.start();
  auto result = roundTrip({.url = server.url("/pause"), .timeout = 0ms, .idleTimeout = 3s});
  ASSERT_TRUE(result.ok()) << result.error->message;
  EXPECT_EQ(result.response.body, "after a pause");
  result = roundTrip({.url = server.url("/silent"), .timeout = 0ms, .idleTimeout = 2s});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->kind, HttpError::Kind::timeout);
}

// Covers the two moments a cancel can come: while the server still holds the request, and after
// the reply is in but before the main queue has delivered it.
TEST_F(HttpClientTest, CancelledRequestsNeverComplete) {
  Gate gate;
  std::atomic<int> answered{0};
  server.server().Get("/held", [&](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content("held", "text/plain");
  });
  server.server().Get("/quick", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("quick", "text/plain");
    ++answered;
  });
  server.start();

  bool completed = false;
  // Cancelled while the server holds it.
  auto held = client.send({.url = server.url("/held")}, [&](HttpResult) { completed = true; });
  // Cancelled after its result is already on the way to the main queue.
  auto quick = client.send({.url = server.url("/quick")}, [&](HttpResult) { completed = true; });
  while (answered.load() == 0) std::this_thread::sleep_for(5ms);
  // `answered` rises inside the handler, before the reply has left the server. The pause gives the
  // result time to reach the queue, which nobody pumps here, so the completion cannot have run
  // yet.
  std::this_thread::sleep_for(100ms);
  held->cancel();
  quick->cancel();
  // Opened only after the cancel, so the held request cannot have finished normally first. It also
  // lets the handler's thread go.
  gate.open();
  EXPECT_TRUE(held->isCancelled());

  // A later request still works, and the cancelled ones stay silent.
  const auto after = roundTrip({.url = server.url("/quick")});
  EXPECT_TRUE(after.ok());
  // The predicate is never true, so this pumps for the whole 200 ms and would run any completion
  // still waiting.
  queue.pumpUntil([] { return false; }, 200ms);
  EXPECT_FALSE(completed);
}

TEST_F(HttpClientTest, SendAndWaitReturnsTheResultOrTheCancel) {
  Gate gate;
  std::atomic<bool> arrived{false};
  server.server().Get("/held", [&](const httplib::Request&, httplib::Response& res) {
    arrived = true;
    gate.wait();
    res.set_content("held", "text/plain");
  });
  server.server().Get("/ok", [&](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
  server.start();

  HttpResult direct;
  // The call blocks a thread of its own while nobody pumps the main queue, so the wait cannot
  // depend on that queue. The join makes `direct` readable here.
  std::thread([&] { direct = client.sendAndWait({.url = server.url("/ok")}); }).join();
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(direct.response.body, "fine");

  // Cancelled from this thread while another waits.
  HttpWaitCanceller canceller;
  HttpResult cancelled;
  std::thread waiter([&] { cancelled = client.sendAndWait({.url = server.url("/held")}, canceller); });
  while (!arrived) std::this_thread::sleep_for(5ms);
  // `arrived` is set by the handler, so the request is known to be in flight when the cancel
  // comes.
  canceller.cancel();
  waiter.join();
  // Opened after the join: the waiter returned while the server still held the reply, so only the
  // cancel can have ended it.
  gate.open();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error->kind, HttpError::Kind::cancelled);
  // Cancelled before the wait: it ends at once.
  const auto again = client.sendAndWait({.url = server.url("/ok")}, canceller);
  // A canceller stays cancelled, so reusing it ends a request for the very address that succeeded
  // above.
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error->kind, HttpError::Kind::cancelled);
}

TEST_F(HttpClientTest, DownloadsWriteTheFileWithProgressAndLeaveNothingOnFailure) {
  test::TempDir dir;
  const std::string payload(300000, 'x');
  Gate gate;
  server.server().Get("/model.gguf", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/octet-stream");
  });
  server.server().Get("/missing.gguf", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<html>gone</html>", "text/html");
  });
  server.server().Get("/stuck.gguf", [&](const httplib::Request&, httplib::Response& res) {
    // Declares 300,000 bytes, sends the first 1000 and then blocks at the gate, which leaves the
    // download partly done for as long as the test needs.
    res.set_content_provider(payload.size(), "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write(payload.data(), 1000);
                               gate.wait();
                               return false;
                             });
  });
  server.start();

  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::optional<HttpResult> result;
  client.download({.url = server.url("/model.gguf")}, dir / "model.gguf",
                  [&](std::int64_t received, std::int64_t total) { progress.emplace_back(received, total); },
                  [&](HttpResult r) { result = std::move(r); });
  ASSERT_TRUE(queue.pumpUntil([&] { return result.has_value(); }, 10s));
  ASSERT_TRUE(result->ok()) << result->error->message;
  EXPECT_EQ(readFile(dir / "model.gguf"), payload);
  ASSERT_FALSE(progress.empty());
  // The last report has to be the complete one, with received equal to total.
  EXPECT_EQ(progress.back(), std::make_pair(std::int64_t(300000), std::int64_t(300000)));

  // Cleared so that the next pump waits for the new completion and does not stop at the old one.
  result.reset();
  client.download({.url = server.url("/missing.gguf")}, dir / "missing.gguf", nullptr,
                  [&](HttpResult r) { result = std::move(r); });
  ASSERT_TRUE(queue.pumpUntil([&] { return result.has_value(); }, 10s));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error->kind, HttpError::Kind::httpStatus);
  // The body of a refused download goes into the error, not into the destination file.
  EXPECT_EQ(result->error->body, "<html>gone</html>");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.gguf"));

  bool completed = false;
  bool someProgress = false;
  auto task = client.download({.url = server.url("/stuck.gguf")}, dir / "stuck.gguf",
                              [&](std::int64_t, std::int64_t) { someProgress = true; }, [&](HttpResult) { completed = true; });
  // Waits for the first progress report, so the cancel lands in the middle of the transfer and not
  // before it.
  ASSERT_TRUE(queue.pumpUntil([&] { return someProgress; }, 10s));
  task->cancel();
  gate.open();
  // Gives a stray completion time to show, and the cancelled transfer time to remove what it had
  // written.
  queue.pumpUntil([] { return false; }, 300ms);
  EXPECT_FALSE(completed);
  EXPECT_FALSE(std::filesystem::exists(dir / "stuck.gguf"));
  // The handlers send from `payload`: stop them before it goes.
  server.stop();
}

TEST(HttpClientUrl, LastPathComponentIsDecodedAndMayBeAbsent) {
  // The path is split before it is decoded, so "%2F..%2Fx.gguf" is one component and comes out as
  // "/../x.gguf". The result can thus hold slashes and is not yet a plain file name. Query and
  // fragment are cut off first, and a path ending in a slash has no last component.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://host/a/b/model.gguf", "model.gguf"},
      {"https://host/a/b.gguf?download=true#top", "b.gguf"},
      {"https://host/a/%2F..%2Fx.gguf", "/../x.gguf"},
      {"https://host/a/%E6%A8%A1%E5%9E%8B.gguf", "模型.gguf"},
      {"https://host/", std::nullopt},
      {"https://host", std::nullopt},
      {"https://host/dir/", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(HttpClient::lastPathComponent(url), expected) << url;
}

}  // namespace
}  // namespace mivela
