// Where the HTTP client refuses to go and how much it takes: redirects that
// would carry credentials to another origin or drop to http, https-only
// requests, and replies beyond the size bound, over real loopback servers
// (https with a certificate authority made for the test).

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "support/LoopbackServer.h"
#include "support/TlsLoopbackServer.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::TestCertificateAuthority;
using test::TlsLoopbackServer;

// The marker planted in headers and query strings. sawSecret searches for this exact text, and the
// redirect test also checks that no refusal message contains it.
constexpr const char* kSecret = "SECRET-c0ffee";

// Everything a server received, for checking that no secret reached it.
class Recorder {
 public:
  // Joins method, path, parameters, headers and body into one string, so a single substring search
  // covers each place a credential could travel. A keyed request becomes something like "GET
  // /go?key=SECRET-c0ffee&|...". The lock covers only the push, because handlers run on the
  // server's threads while the test reads.
  void add(const httplib::Request& req) {
    std::string line = req.method + " " + req.path + "?";
    for (const auto& [name, value] : req.params) line += name + "=" + value + "&";
    for (const auto& [name, value] : req.headers) line += "|" + name + ": " + value;
    std::lock_guard lock(mutex_);
    requests_.push_back(line + "|" + req.body);
  }
  // Returns a copy made under the lock, so the caller can walk it while a handler is still adding.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Takes no lock itself: requests() locks, and std::mutex may not be locked twice by one thread.
  bool sawSecret() const {
    for (const auto& request : requests()) {
      if (request.find(kSecret) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// The completion writes to a local, so the queue is pumped here until it has run. After ten
// seconds without one the expectation fails and a default result comes back; ASSERT is not
// possible in a function that returns a value.
HttpResult roundTrip(MainQueue& queue, HttpClient& client, HttpRequest request) {
  std::optional<HttpResult> result;
  client.send(std::move(request), [&](HttpResult r) { result = std::move(r); });
  EXPECT_TRUE(queue.pumpUntil([&] { return result.has_value(); }, 10s));
  return result.value_or(HttpResult{});
}

class HttpClientRedirectTest : public ::testing::Test {
 protected:
  HttpClientRedirectTest() {
    queue.bindToCurrentThread();
    // The three servers differ in type, so they are cast to their common base to share one loop
    // and one handler. The same base pointers serve as identities in the handler and in
    // recorderOf.
    for (auto* server : {static_cast<LoopbackServer*>(&first), static_cast<LoopbackServer*>(&second),
                         static_cast<LoopbackServer*>(&plain)}) {
      server->server().Get(".*", [this, server](const httplib::Request& req, httplib::Response& res) {
        if (server == &first && req.path == "/go") {
          first.received.add(req);
          res.status = 307;
          // Read when the request arrives, so each case can point the redirect elsewhere without
          // registering the handler again.
          res.set_header("Location", target);
          return;
        }
        recorderOf(server).add(req);
        res.set_content("landed", "text/plain");
      });
      server->start();
    }
    // Built once the servers run, since its connectTo entries come from them. The TLS server and
    // the plain one both stand behind one.test, which lets a redirect change the scheme while the
    // host name stays the same.
    client = std::make_unique<HttpClient>(
        queue, HttpClient::Options{.caFile = authority.caFile(),
                                   .connectTo = {first.connectTo("one.test"), second.connectTo("two.test"),
                                                 plain.connectTo("one.test")}});
  }

  // Adds a recorder to either kind of server. Inheriting the constructors lets the TLS servers
  // take their authority and names while the plain one is built without arguments.
  template <class Server>
  struct Recorded : Server {
    using Server::Server;
    Recorder received;
  };

  Recorder& recorderOf(LoopbackServer* server) {
    if (server == &first) return first.received;
    if (server == &second) return second.received;
    return plain.received;
  }

  // Declared ahead of the two TLS servers because their initializers use it, and members are
  // initialized in declaration order.
  TestCertificateAuthority authority;
  Recorded<TlsLoopbackServer> first{authority, std::vector<std::string>{"one.test"}};
  Recorded<TlsLoopbackServer> second{authority, std::vector<std::string>{"two.test"}};
  Recorded<LoopbackServer> plain;
  std::string target;
  // Declared before the client, which uses it, so the client is destroyed first.
  MainQueue queue;
  std::unique_ptr<HttpClient> client;
};

// Each case asks the first server for /go and is redirected to its target. What the client reports
// is checked per case; what the servers really received is checked once at the end.
TEST_F(HttpClientRedirectTest, CredentialsNeverFollowARedirectToAnotherOriginAndHttpsNeverDropsToHttp) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string query;
    // Header names the request itself marks as secret. The case that uses it sends "X-Token" but
    // marks "x-token", so the match has to ignore case.
    std::vector<std::string> secretHeaders;
    std::string target;
    bool followed;
  };
  const std::string secondLand = second.url("/land", "two.test");
  const std::string plainLand = plain.url("/land", "one.test");
  const std::string sameLand = first.url("/land", "one.test");
  // Eight cases must be refused and two followed. The last two show that neither a credential
  // alone nor another host alone is enough to refuse; the https to http case is refused even with
  // nothing secret in it.
  const std::vector<Case> cases = {
      {"Authorization", {{"Authorization", std::string("Bearer ") + kSecret}}, "", {}, secondLand, false},
      {"x-api-key", {{"x-api-key", kSecret}}, "", {}, secondLand, false},
      {"x-goog-api-key", {{"X-Goog-Api-Key", kSecret}}, "", {}, secondLand, false},
      {"api-key", {{"api-key", kSecret}}, "", {}, secondLand, false},
      {"marked header", {{"X-Token", kSecret}}, "", {"x-token"}, secondLand, false},
      {"query key", {}, std::string("?key=") + kSecret, {}, secondLand, false},
      {"credentials to http on the same host", {{"x-api-key", kSecret}}, "", {}, plainLand, false},
      {"no credentials, https to http", {}, "", {}, plainLand, false},
      {"credentials, same origin", {{"x-api-key", kSecret}}, "", {}, sameLand, true},
      {"no credentials, another host", {{"Accept", "text/plain"}}, "", {}, secondLand, true},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    target = item.target;
    HttpRequest request{.url = first.url("/go", "one.test") + item.query, .headers = item.headers};
    request.secretHeaders = item.secretHeaders;
    const auto result = roundTrip(queue, *client, request);
    if (item.followed) {
      ASSERT_TRUE(result.ok()) << result.error->message;
      EXPECT_EQ(result.response.body, "landed");
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error->kind, HttpError::Kind::transport);
      // The reason has to be readable in the message, but the message must not quote the
      // credential.
      EXPECT_NE(result.error->message.find("redirect"), std::string::npos) << result.error->message;
      EXPECT_EQ(result.error->message.find(kSecret), std::string::npos);
    }
  }
  // Ten cases give ten /go requests, and the one same-origin landing makes eleven.
  EXPECT_EQ(first.received.requests().size(), cases.size() + 1);  // the same-origin landing too
  EXPECT_EQ(second.received.requests().size(), 1u);  // the credential-free one
  EXPECT_FALSE(second.received.sawSecret());
  EXPECT_TRUE(plain.received.requests().empty());
}

// The plain address is refused as a bad URL and its server sees nothing. The https address then
// works with the same flag, so the scheme is what decided.
TEST_F(HttpClientRedirectTest, HttpsOnlyRequestsNeverSpeakHttp) {
  auto result = roundTrip(queue, *client, {.url = plain.url("/land", "one.test"), .httpsOnly = true});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->kind, HttpError::Kind::badURL);

  result = roundTrip(queue, *client, {.url = second.url("/land", "two.test"), .httpsOnly = true});
  ASSERT_TRUE(result.ok()) << result.error->message;
  EXPECT_EQ(result.response.body, "landed");
  EXPECT_TRUE(plain.received.requests().empty());
}

TEST_F(HttpClientRedirectTest, AServerOutsideTheTrustedAuthorityIsRefused) {
  // No caFile is given, so this client does not know the test's authority, while connectTo still
  // leads it to the same server. The certificate is the only thing left to fail on.
  HttpClient untrusted(queue, HttpClient::Options{.connectTo = {second.connectTo("two.test")}});
  const auto result = roundTrip(queue, untrusted, {.url = second.url("/land", "two.test")});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->kind, HttpError::Kind::transport);
  EXPECT_EQ(result.error->messageKey(), "Http_Err_Secure_Connection") << result.error->message;
  EXPECT_TRUE(second.received.requests().empty());
}

class HttpClientReplyBoundTest : public ::testing::Test {
 protected:
  HttpClientReplyBoundTest() { queue.bindToCurrentThread(); }

  LoopbackServer server;
  MainQueue queue;
  HttpClient client{queue};
};

TEST_F(HttpClientReplyBoundTest, AFiftyMegabyteReplyIsRefusedAtTheBoundWithoutReadingOn) {
  // 50 MiB in pieces of 64 KiB, which is 800 chunks if the client took them all.
  constexpr std::size_t kReply = 50u << 20;
  constexpr std::size_t kChunk = 64u << 10;
  std::atomic<std::size_t> sent{0};
  const std::string chunk(kChunk, 'x');
  // Sent in chunks without a declared length, so only reading can find the size.
  server.server().Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= kReply) {
        sink.done();
        return true;
      }
      // The write fails once the client has closed the connection; returning false then ends the
      // reply, so `sent` stops growing.
      if (!sink.write(chunk.data(), chunk.size())) return false;
      sent += chunk.size();
      return true;
    });
  });
  server.start();
  // Pins the default of 4,194,304 bytes that the checks below are worked out from.
  ASSERT_EQ(HttpClient::Options{}.maxBodyBytes, 4u << 20);

  auto result = roundTrip(queue, client, {.url = server.url("/huge")});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->kind, HttpError::Kind::transport);
  EXPECT_NE(result.error->message.find("too large"), std::string::npos);
  EXPECT_LE(result.error->receivedBytes, 4u << 20);
  // The client must have read nearly up to the bound: more than 4,194,304 - 65,536 = 4,128,768
  // bytes.
  EXPECT_GT(result.error->receivedBytes, (4u << 20) - kChunk);
  EXPECT_TRUE(result.response.body.empty());
  // The handler uses locals of this test while the server is a member that outlives them, so it is
  // stopped here.
  server.stop();
  // What the server got into the connection before it closed: the bound
  // plus what the sockets hold, far from the whole reply.
  EXPECT_LT(sent.load(), 16u << 20);

  // This reply declares its length, so it can be refused from the header alone, which is why zero
  // received bytes are expected.
  LoopbackServer declared;
  declared.server().Get("/declared", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kReply, "application/octet-stream", [&](size_t, size_t, httplib::DataSink& sink) {
      return sink.write(chunk.data(), chunk.size());
    });
  });
  declared.start();
  result = roundTrip(queue, client, {.url = declared.url("/declared")});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error->message.find("too large"), std::string::npos);
  EXPECT_EQ(result.error->receivedBytes, 0u);

  // A request may set a smaller bound of its own.
  result = roundTrip(queue, client, {.url = declared.url("/declared"), .maxBodyBytes = 1000});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->receivedBytes, 0u);
}

// Two bytes every 50 ms keep the one-second idle limit from firing. The full 200 bytes would take
// 100 writes, about five seconds, so only the 500 ms total limit can end it.
TEST_F(HttpClientReplyBoundTest, ADripEndsAtTheTotalTimeLimit) {
  server.server().Get("/drip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 200) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(50ms);
      return sink.write("ab", 2);
    });
  });
  server.start();
  const auto result = roundTrip(queue, client, {.url = server.url("/drip"), .timeout = 500ms, .idleTimeout = 1s});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->kind, HttpError::Kind::timeout);
  server.stop();
}

}  // namespace
}  // namespace mivela
