#pragma once
// The one HTTP client of the system: asynchronous requests and downloads over
// a worker thread of its own, each result posted to the main queue. Any
// thread may start or cancel a request; a request cancelled on the main
// thread never completes. URLs and header values are never logged: they may
// carry keys. A request that carries credentials never follows a redirect to
// another origin, nor does a request with a body follow a 307 or 308 (which
// would send the body again) there; no request follows a redirect from https
// to http.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivela {

class MainQueue;
namespace detail {
class HttpClientCore;
}

struct HttpRequest {
  std::string method = "GET";
  std::string url = {};
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};
  // The whole exchange must end within this time; zero means no limit (a
  // download then only ends early when the connection stalls).
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // When not zero, the request also fails as a timeout once no byte has
  // moved either way for this long (whole seconds; rounded up).
  std::chrono::milliseconds idleTimeout{0};
  // Replies held in memory larger than this fail as "the reply is too large",
  // and reading stops there; zero takes the client's `maxBodyBytes`. Not
  // used by downloads.
  std::size_t maxBodyBytes = 0;
  // Only https is spoken, for the request and for every redirect.
  bool httpsOnly = false;
  // Header names (besides Authorization, x-api-key, x-goog-api-key and
  // api-key) whose values are credentials.
  std::vector<std::string> secretHeaders = {};
  // The URL's query carries a credential (the names key, api_key, apikey,
  // access_token and client_secret are recognised without this).
  bool secretQuery = false;
};

struct HttpResponse {
  int status = 0;
  // Header names in lower case, in the order received (the final response
  // after redirects).
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Empty for downloads: the body went to the file.
  std::string body = {};

  // The first value of the header, compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpError {
  enum class Kind {
    badURL,      // the text is no absolute http or https URL; nothing was sent
    transport,   // no connection, reset, too many or refused redirects, reply too large
    timeout,     // the request's time limit passed, or a download stalled
    cancelled,   // only ever seen by a blocking sendAndWait
    httpStatus,  // the server answered with a status outside 200 to 299
    file,        // the download's file could not be written
  };

  // What broke a transport error; `other` for every other kind.
  enum class Cause {
    other,
    hostNotFound,      // the host name did not resolve
    cannotConnect,     // nothing accepted the connection
    connectionLost,    // the connection broke or closed before the reply was whole
    secureConnection,  // TLS could not be set up, or the server's certificate was refused
    redirectRefused,   // a redirect this client does not follow (another origin, https to http)
    tooManyRedirects,
    tooLarge,          // the reply passed its bound
  };

  Kind kind = Kind::transport;
  // For httpStatus: the status and the reply body (for a download, up to its
  // first 64 KiB).
  int status = 0;
  std::string body = {};
  // A readable text without the URL or any header: a developer's detail,
  // in English, for the log.
  std::string message = {};
  // For a reply too large: the body bytes held when reading stopped.
  std::size_t receivedBytes = 0;
  Cause cause = Cause::other;

  // The string-table key of what the user reads for this failure (the
  // tables are core's; core/HttpFailureText.h looks it up).
  std::string_view messageKey() const;
};

struct HttpResult {
  // Absent on success.
  std::optional<HttpError> error = {};
  // Filled on success and for an httpStatus error.
  HttpResponse response = {};

  bool ok() const { return !error.has_value(); }
};

// The handle of one request.
class HttpTask {
 public:
  virtual ~HttpTask() = default;
  // Stops the request; its completion and progress are never called after a
  // cancel made on the main thread. A download's file is removed.
  virtual void cancel() = 0;
  virtual bool isCancelled() const = 0;
};

// Cancels a blocking sendAndWait from another thread: made before the wait
// and shared with the thread that may cancel. Any thread.
class HttpWaitCanceller {
 public:
  HttpWaitCanceller();
  ~HttpWaitCanceller();
  HttpWaitCanceller(const HttpWaitCanceller&) = delete;
  HttpWaitCanceller& operator=(const HttpWaitCanceller&) = delete;

  // Ends the wait with a cancelled error; a later wait ends at once.
  void cancel();
  bool isCancelled() const;

 private:
  friend class HttpClient;
  struct State;
  std::unique_ptr<State> state_;
};

class HttpClient {
 public:
  using Completion = std::function<void(HttpResult)>;
  // Bytes received so far and the announced total (-1 when unknown).
  using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

  struct Options {
    // Replies held in memory larger than this fail as transport errors (a
    // request may set its own bound).
    std::size_t maxBodyBytes = 4u << 20;
    // A download fails as a timeout when fewer than 1 byte per second
    // arrives for this long.
    std::chrono::seconds stallTimeout{60};
    std::chrono::seconds connectTimeout{30};
    // For tests only: the CA certificates (PEM) that verify servers instead
    // of the system's, and curl's connect-to entries
    // ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT").
    std::filesystem::path caFile = {};
    std::vector<std::string> connectTo = {};
  };

  // Completions and progress run on `mainQueue`, which must outlive the client.
  explicit HttpClient(MainQueue& mainQueue);
  HttpClient(MainQueue& mainQueue, Options options);
  // Stops the worker; requests still running are dropped without completing.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The process-wide client, posting to MainQueue::shared().
  static HttpClient& shared();

  // True when curl's URL parser accepts the text as an absolute http or
  // https URL with a host.
  static bool isValidURL(std::string_view url);
  // The last component of the URL's path, percent-decoded, or nothing when
  // the URL is not valid or its path has no component ("https://h/" or
  // "https://h"). The result may contain any character, "/" included.
  static std::optional<std::string> lastPathComponent(std::string_view url);

  // Sends the request; `completion` runs once on the main queue unless the
  // task is cancelled first. A bad URL completes with badURL, asynchronously.
  std::shared_ptr<HttpTask> send(HttpRequest request, Completion completion);

  // Like send, but writes the body to `destination` (created or truncated)
  // and reports progress on the main queue, at most about ten times a
  // second. On any failure or cancel the file is removed.
  std::shared_ptr<HttpTask> download(HttpRequest request, std::filesystem::path destination,
                                     Progress progress, Completion completion);

  // Sends the request and waits for its result on the calling thread, which
  // must not be the main queue's. Cancelling `task` (when given, it is set
  // on the calling thread before the request starts) ends the wait with a
  // cancelled error. To cancel from another thread, use the overload below.
  HttpResult sendAndWait(HttpRequest request, std::shared_ptr<HttpTask>* task = nullptr);
  HttpResult sendAndWait(HttpRequest request, HttpWaitCanceller& canceller);

 private:
  HttpResult sendAndWaitPublishing(HttpRequest request,
                                   const std::function<void(const std::shared_ptr<HttpTask>&)>& publish);

  std::shared_ptr<detail::HttpClientCore> impl_;
};

}  // namespace mivela
