/*
 * Runs HTTP requests on one worker thread that drives a curl multi handle. Callers create a
 * Request, set how its result is delivered and hand it to the core's locked queue; the worker
 * prepares it, transfers it, turns the outcome into an HttpResult and delivers it. Asynchronous
 * results go through the main queue, while a blocking caller waits on a promise that the worker
 * fulfils. Cancelling only sets an atomic flag and wakes the worker, which does the curl cleanup
 * itself. Redirects are checked as their headers arrive, before curl follows them.
 */
#include "mivela/platform/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "mivela/platform/MainQueue.h"

namespace mivela {

namespace {

// Bounds the copy of a download's body kept for error reports to 65,536 bytes; the file itself is
// not limited by it.
constexpr std::size_t kStatusBodyLimit = 64u << 10;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Both parseHttpUrl and the core's constructor call this, because a URL can be checked before a
// client exists. The once flag keeps concurrent first calls from initialising curl twice.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowercase(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char can hold for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Line ends are removed only at the back, where a header line carries them. The blank line that
// closes a header block therefore becomes empty, which onHeader relies on. The result views the
// caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Parses with curl's URL API; null unless the text is an absolute http or
// https URL with a host.
struct UrlHandle {
  // Null when curl runs out of memory, so users check it before the first call. The struct owns
  // the handle: pass it by reference or pointer, since a copy would free the handle twice.
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }

  // An absent part gives nothing. The text curl allocates is copied and released here, so callers
  // own an ordinary string.
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  }
};

std::unique_ptr<UrlHandle> parseHttpUrl(std::string_view text) {
  initCurlOnce();
  auto handle = std::make_unique<UrlHandle>();
  if (handle->url == nullptr) return nullptr;
  // curl needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  if (curl_url_set(handle->url, CURLUPART_URL, copy.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return nullptr;
  const auto scheme = handle->get(CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return nullptr;
  const auto host = handle->get(CURLUPART_HOST);
  if (!host || host->empty()) return nullptr;
  return handle;
}

// The scheme, host and port of an absolute URL (the port made explicit).
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

// Asking for the default port makes an https URL without a port equal to one that spells out 443,
// while 8443 stays a different origin.
std::optional<Origin> originOf(const UrlHandle& url) {
  auto scheme = url.get(CURLUPART_SCHEME);
  auto host = url.get(CURLUPART_HOST);
  auto port = url.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lowercase(*scheme), lowercase(*host), *port};
}

constexpr std::string_view kSecretHeaders[] = {"authorization", "x-api-key", "x-goog-api-key", "api-key"};
constexpr std::string_view kSecretQueryNames[] = {"key", "api_key", "apikey", "access_token", "client_secret"};

// Walks the query pair by pair and compares names without regard to case. For "a=1&Key=2" the
// first pass takes "a=1" and leaves "Key=2", whose name becomes "key" and matches. A pair without
// '=' is compared whole.
bool queryCarriesSecret(const UrlHandle& url) {
  const auto query = url.get(CURLUPART_QUERY);
  if (!query) return false;
  std::string_view rest(*query);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const std::string name = lowercase(pair.substr(0, pair.find('=')));
    for (const auto secret : kSecretQueryNames) {
      if (name == secret) return true;
    }
  }
  return false;
}

// Decides whether a redirect may leave the origin. Only names count, so a listed header marks the
// request even when its value is empty. Callers extend the built-in lists through secretHeaders
// and secretQuery.
bool carriesCredentials(const HttpRequest& request, const UrlHandle& url) {
  if (request.secretQuery || queryCarriesSecret(url)) return true;
  for (const auto& [name, value] : request.headers) {
    const std::string lower = lowercase(name);
    for (const auto secret : kSecretHeaders) {
      if (lower == secret) return true;
    }
    for (const auto& secret : request.secretHeaders) {
      if (lower == lowercase(secret)) return true;
    }
  }
  return false;
}

HttpError makeError(HttpError::Kind kind, std::string message, HttpError::Cause cause = HttpError::Cause::other) {
  HttpError error;
  error.kind = kind;
  error.message = std::move(message);
  error.cause = cause;
  return error;
}

// What broke a transfer that curl ended with `code`.
HttpError::Cause causeOf(CURLcode code) {
  using Cause = HttpError::Cause;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Cause::hostNotFound;
    case CURLE_COULDNT_CONNECT:
      return Cause::cannotConnect;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return Cause::connectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return Cause::secureConnection;
    case CURLE_TOO_MANY_REDIRECTS:
      return Cause::tooManyRedirects;
    default:
      return Cause::other;
  }
}

class Request;

}  // namespace

// Everything the worker thread shares with the callers, kept alive by the
// requests in flight so a posted block never outlives what it touches.
class detail::HttpClientCore {
 public:
  HttpClientCore(MainQueue& mainQueue, HttpClient::Options options);
  ~HttpClientCore();

  void start(const std::shared_ptr<Request>& request);
  void wake();
  void stop();

  MainQueue& mainQueue;
  // Constant after construction, so the worker reads it without the lock.
  const HttpClient::Options options;

 private:
  void run();

  // Only the worker adds, removes or drives transfers here; other threads just call
  // curl_multi_wakeup, which curl allows from any thread.
  CURLM* multi_ = nullptr;
  std::thread worker_;

  // Guarded by mutex_.
  std::mutex mutex_;
  // Filled by start and emptied by the worker in one swap.
  std::vector<std::shared_ptr<Request>> incoming_;
  bool stopping_ = false;
};

namespace {

class Request : public HttpTask, public std::enable_shared_from_this<Request> {
 public:
  using Deliver = std::function<void(HttpResult)>;

  // The link to the core is weak because the core's queue and worker hold requests strongly; a
  // task that a caller keeps after the client is gone then has nothing to wake.
  Request(std::weak_ptr<detail::HttpClientCore> client, HttpRequest request) : client_(std::move(client)), request_(std::move(request)) {}
  ~Request() override {
    // The easy handle goes first, since curl does not copy the two lists and may still refer to
    // them. By this time the worker has taken the handle out of the multi handle.
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    if (headerList_ != nullptr) curl_slist_free_all(headerList_);
    if (connectTo_ != nullptr) curl_slist_free_all(connectTo_);
    closeFile();
  }

  void cancel() override {
    // The flag never goes back to false, and only the first call wakes the worker. Setting it
    // before the wake means the worker finds it on its next pass.
    if (cancelled_.exchange(true)) return;
    if (auto client = client_.lock()) client->wake();
  }
  bool isCancelled() const override { return cancelled_.load(); }

  // Set before the request starts.
  Deliver deliver;
  HttpClient::Progress progress;
  std::optional<std::filesystem::path> destination;
  // A sendAndWait caller waits: a cancel is delivered to it as an error.
  bool blocking = false;

  // Worker thread only from here on.
  bool prepare(const HttpClient::Options& options, MainQueue& mainQueue, HttpError& failure);
  CURL* easy() const { return easy_; }
  HttpResult finish(CURLcode code);
  void discardFile() {
    closeFile();
    // Only a file this request managed to open is removed; if opening failed, whatever stands at
    // the path is left alone. Closing comes first, and a second call does no harm to the already
    // closed handle.
    if (destination && createdFile_) {
      std::error_code ignored;
      std::filesystem::remove(*destination, ignored);
    }
  }
  void reportProgress(std::int64_t received, std::int64_t total, MainQueue& mainQueue);

 private:
  static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static int onTransfer(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t);
  // At the end of a redirect's headers: the reason the redirect must not be
  // followed, or nothing.
  std::optional<std::string> refusedRedirect() const;

  void closeFile() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

  // Weak, see the constructor.
  std::weak_ptr<detail::HttpClientCore> client_;
  // Must live as long as the transfer, because curl reads the body straight from it.
  HttpRequest request_;
  std::atomic<bool> cancelled_{false};

  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  curl_slist* connectTo_ = nullptr;
  std::FILE* file_ = nullptr;
  bool createdFile_ = false;
  // The errno of the first failed write or flush; zero means the file had none.
  int fileErrno_ = 0;
  bool tooLarge_ = false;
  std::size_t maxBody_ = 0;
  bool credentials_ = false;
  // The status of the response whose headers arrive, its Location header and
  // the reason a redirect was refused.
  long headerStatus_ = 0;
  std::optional<std::string> location_;
  std::optional<std::string> refusal_;
  HttpResponse response_;
  std::string statusBody_;  // first bytes of a download's body, for a status error
  MainQueue* progressQueue_ = nullptr;
  std::chrono::steady_clock::time_point lastProgress_{};
};

// Builds the easy handle from the request, on the worker. On false, failure is filled in and the
// worker must call discardFile, because the file may already exist; any curl handle made so far is
// freed by the destructor.
bool Request::prepare(const HttpClient::Options& options, MainQueue& mainQueue, HttpError& failure) {
  const auto url = parseHttpUrl(request_.url);
  if (!url || (request_.httpsOnly && url->get(CURLUPART_SCHEME) != "https")) {
    failure = makeError(HttpError::Kind::badURL, request_.httpsOnly && url ? "only https is allowed" : "unsupported URL");
    return false;
  }
  credentials_ = carriesCredentials(request_, *url);
  if (destination) {
    file_ = std::fopen(destination->c_str(), "wb");
    if (file_ == nullptr) {
      failure = makeError(HttpError::Kind::file, std::string("cannot create the file: ") + std::strerror(errno));
      return false;
    }
    createdFile_ = true;
    progressQueue_ = &mainQueue;
  }
  easy_ = curl_easy_init();
  if (easy_ == nullptr) {
    failure = makeError(HttpError::Kind::transport, "cannot start the request");
    return false;
  }
  // A request's own limit takes precedence, and zero means the client's limit. It applies to
  // bodies kept in memory, not to downloads.
  maxBody_ = request_.maxBodyBytes > 0 ? request_.maxBodyBytes : options.maxBodyBytes;
  curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
  // Keeps curl from using signals for timeouts, which do not work with transfers on a thread of
  // their own.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  const char* protocols = request_.httpsOnly ? "https" : "http,https";
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects get the same protocol list as the first URL, so an httpsOnly request cannot be led
  // to plain http by curl itself.
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (!options.caFile.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, options.caFile.c_str());
  for (const auto& entry : options.connectTo) connectTo_ = curl_slist_append(connectTo_, entry.c_str());
  if (connectTo_ != nullptr) curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  // Going past ten ends the transfer with CURLE_TOO_MANY_REDIRECTS, which causeOf maps to its own
  // cause.
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count() * 1000));
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout.count()));
  if (destination) {
    // Together these end a download that stays below one byte per second for the whole stall
    // timeout; a slow one that keeps moving goes on.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeout.count()));
    // curl calls the transfer callback only when its progress meter is switched on. The callback
    // also notices a cancel while no data arrives.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Request::onTransfer);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  } else {
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    if (request_.idleTimeout.count() > 0) {
      curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
      // curl takes whole seconds here, so the milliseconds are rounded up: 1500 becomes 2 and 1
      // becomes 1. Rounding down would turn the latter into 0, which switches the check off.
      curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>((request_.idleTimeout.count() + 999) / 1000));
    }
  }
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Request::onWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Request::onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);

  const auto method = request_.method.empty() ? std::string("GET") : request_.method;
  if (method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else {
    if (method == "POST") {
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    } else {
      // Setting the post fields below makes curl send a body as a POST; this replaces just the
      // verb, as for PUT or DELETE.
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // The explicit size lets the body hold zero bytes. curl keeps only the pointer from the next
    // call, so request_.body must not change until the transfer ends.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
  }
  bool hasExpect = false;
  for (const auto& [name, value] : request_.headers) {
    hasExpect = hasExpect || lowercase(name) == "expect";
    headerList_ = curl_slist_append(headerList_, (name + ": " + value).c_str());
  }
  // Large bodies would otherwise wait a second for "100 Continue".
  if (!hasExpect) headerList_ = curl_slist_append(headerList_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
  return true;
}

// Receives body bytes from curl on the worker. Returning fewer bytes than given makes curl fail
// with a write error, so each early stop first records its reason in a field that finish reads; a
// cancel is already recorded in the flag.
std::size_t Request::onWrite(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<Request*>(self);
  const std::size_t bytes = size * count;
  if (request.cancelled_.load()) return 0;
  if (request.file_ != nullptr) {
    // Whether the status is an error is judged only in finish, so the start of every download body
    // is kept. With 65,000 bytes stored, a block of 1,000 adds its first 536.
    if (request.statusBody_.size() < kStatusBodyLimit) {
      request.statusBody_.append(data, std::min(bytes, kStatusBodyLimit - request.statusBody_.size()));
    }
    if (std::fwrite(data, 1, bytes, request.file_) != bytes) {
      // A short write need not set errno, and zero would look like success to finish, so EIO
      // stands in.
      request.fileErrno_ = errno != 0 ? errno : EIO;
      return 0;
    }
    return bytes;
  }
  if (request.response_.body.size() + bytes > request.maxBody_) {
    // Reading stops here: curl ends the transfer without taking more.
    request.tooLarge_ = true;
    return 0;
  }
  request.response_.body.append(data, bytes);
  return bytes;
}

// Called by curl once per header line, including those of redirects and interim responses. A
// status line resets the state, a blank line triggers the redirect check, and other lines with a
// colon are stored under lowercase names.
std::size_t Request::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<Request*>(self);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or a "100 Continue"): forget the last.
    request.response_.headers.clear();
    request.location_.reset();
    const auto space = line.find(' ');
    // Takes the three digits after the first space: "HTTP/1.1 302 Found" and "HTTP/2 302" both
    // give 302. A line without a space gives 0, which refusedRedirect does not treat as a
    // redirect.
    request.headerStatus_ = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    return bytes;
  }
  if (trim(line).empty()) {
    // The end of one response's headers: curl follows a redirect after this.
    if (auto reason = request.refusedRedirect()) {
      request.refusal_ = std::move(reason);
      return 0;
    }
    return bytes;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    auto name = lowercase(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    if (name == "location") request.location_ = value;
    // A declared length beyond the bound ends the reply before its body.
    if (name == "content-length" && request.file_ == nullptr && request.request_.method != "HEAD" &&
        (request.headerStatus_ < 300 || request.headerStatus_ > 399)) {
      errno = 0;
      const unsigned long long length = std::strtoull(value.c_str(), nullptr, 10);
      // A length too big for the type sets errno to ERANGE and is passed over here; onWrite still
      // counts the bytes that arrive. HEAD replies are exempt above because their length describes
      // a body that is not sent.
      if (errno == 0 && length > request.maxBody_) {
        request.tooLarge_ = true;
        return 0;
      }
    }
    request.response_.headers.emplace_back(std::move(name), std::move(value));
  }
  return bytes;
}

// Runs before curl acts on the Location header, and returning a reason makes onHeader stop the
// transfer. A 304 is no redirect, and a 3xx status without Location gives curl nothing to follow.
std::optional<std::string> Request::refusedRedirect() const {
  if (headerStatus_ < 300 || headerStatus_ > 399 || headerStatus_ == 304 || !location_) return std::nullopt;
  char* current = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr) {
    return "a redirect from an unknown address was refused";
  }
  UrlHandle from;
  UrlHandle to;
  // The target starts as a copy of the current URL so a relative Location resolves against it:
  // from path /x/y, "z" leads to /x/z. An address that cannot be parsed is refused rather than
  // left to curl.
  if (from.url == nullptr || to.url == nullptr || curl_url_set(from.url, CURLUPART_URL, current, 0) != CURLUE_OK ||
      curl_url_set(to.url, CURLUPART_URL, current, 0) != CURLUE_OK ||
      curl_url_set(to.url, CURLUPART_URL, location_->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return "a redirect to an unreadable address was refused";
  }
  const auto source = originOf(from);
  const auto target = originOf(to);
  if (!source || !target) return "a redirect to an unreadable address was refused";
  if (request_.httpsOnly && target->scheme != "https") return "a redirect to " + target->scheme + " was refused: only https is allowed";
  // Checked before the origins are compared, and refused even when the request carries no
  // credentials.
  if (source->scheme == "https" && target->scheme != "https") {
    return "a redirect from https to " + target->scheme + " was refused";
  }
  // Within one scheme, host and port nothing new learns the request's contents, so credentials and
  // body may go along.
  if (*source == *target) return std::nullopt;
  if (credentials_) return "a redirect to another origin was refused: the request carries credentials";
  // A 307 or 308 sends the body again, and a body may carry a credential
  // (a form's token, a signature); other redirects drop it.
  if ((headerStatus_ == 307 || headerStatus_ == 308) && !request_.body.empty()) {
    return "a redirect to another origin was refused: the request's body would go with it";
  }
  return std::nullopt;
}

// A nonzero return aborts the transfer. An unknown total arrives from curl as 0 and is passed on
// as -1, so that it cannot equal the received count.
int Request::onTransfer(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto& request = *static_cast<Request*>(self);
  if (request.cancelled_.load()) return 1;
  if (request.progressQueue_ != nullptr && dlnow > 0) {
    request.reportProgress(dlnow, dltotal > 0 ? dltotal : -1, *request.progressQueue_);
  }
  return 0;
}

void Request::reportProgress(std::int64_t received, std::int64_t total, MainQueue& mainQueue) {
  const auto now = std::chrono::steady_clock::now();
  // Reports are limited to one per 100 ms, except when the received count equals the total, so
  // completion is not swallowed by the interval.
  if (now - lastProgress_ < kProgressInterval && received != total) return;
  lastProgress_ = now;
  if (!progress) return;
  // The posted block holds the request alive, which requires that it was created as a shared_ptr.
  // The cancel flag is read again on the main queue, as a cancel may come between posting and
  // running.
  mainQueue.post([self = shared_from_this(), received, total] {
    if (!self->isCancelled()) self->progress(received, total);
  });
}

// Turns curl's outcome into the result and may run only once, because it moves the response out.
// The response accompanies an error too, so callers can still look at its status and headers.
HttpResult Request::finish(CURLcode code) {
  HttpResult result;
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  response_.status = static_cast<int>(status);
  // Buffered bytes may fail to reach the disk only now, so the flush is checked before closing;
  // otherwise a truncated file could count as a success.
  if (file_ != nullptr && code == CURLE_OK && std::fflush(file_) != 0) {
    fileErrno_ = errno != 0 ? errno : EIO;
  }
  closeFile();

  if (code != CURLE_OK) {
    // The recorded reasons come before curl's code, since a callback that stops the transfer
    // leaves only a generic write error there.
    if (fileErrno_ != 0) {
      result.error = makeError(HttpError::Kind::file, std::string("cannot write the file: ") + std::strerror(fileErrno_));
    } else if (refusal_) {
      result.error = makeError(HttpError::Kind::transport, *refusal_, HttpError::Cause::redirectRefused);
    } else if (tooLarge_) {
      result.error = makeError(HttpError::Kind::transport,
                               "the reply is too large (more than " + std::to_string(maxBody_) + " bytes)",
                               HttpError::Cause::tooLarge);
      // The size is noted before the partial body is dropped and its memory released. It is 0 when
      // a declared length ended the reply early.
      result.error->receivedBytes = response_.body.size();
      response_.body.clear();
      response_.body.shrink_to_fit();
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      result.error = makeError(HttpError::Kind::timeout, "the request timed out");
    } else if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
      result.error = makeError(HttpError::Kind::badURL, "unsupported URL");
    } else {
      // curl's generic text: its error buffer may name parts of the URL.
      result.error = makeError(HttpError::Kind::transport, curl_easy_strerror(code), causeOf(code));
    }
  } else if (fileErrno_ != 0) {
    result.error = makeError(HttpError::Kind::file, std::string("cannot write the file: ") + std::strerror(fileErrno_));
  } else if (status < 200 || status > 299) {
    HttpError error = makeError(HttpError::Kind::httpStatus, "HTTP " + std::to_string(status));
    error.status = static_cast<int>(status);
    error.body = destination ? statusBody_ : response_.body;
    if (destination) response_.body = statusBody_;
    result.error = std::move(error);
  }
  // A failed download leaves no file behind, including one that holds the body of an error page.
  if (result.error && destination) discardFile();
  result.response = std::move(response_);
  return result;
}

}  // namespace

detail::HttpClientCore::HttpClientCore(MainQueue& queue, HttpClient::Options opts) : mainQueue(queue), options(opts) {
  initCurlOnce();
  multi_ = curl_multi_init();
  // Started last, because run uses the multi handle at once.
  worker_ = std::thread([this] { run(); });
}

detail::HttpClientCore::~HttpClientCore() {
  stop();
  curl_multi_cleanup(multi_);
}

void detail::HttpClientCore::stop() {
  {
    std::lock_guard lock(mutex_);
    // The client's destructor and the core's both call this; the second call finds the flag set
    // and returns. The lock is released before joining, as the worker needs it to see the flag.
    if (stopping_) return;
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  if (worker_.joinable()) worker_.join();
}

void detail::HttpClientCore::wake() { curl_multi_wakeup(multi_); }

void detail::HttpClientCore::start(const std::shared_ptr<Request>& request) {
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(request);
  }
  curl_multi_wakeup(multi_);
}

// Each pass takes new requests, drops cancelled ones, lets curl make progress, delivers finished
// transfers and then sleeps. Except for the queue swap it runs without the lock, so start never
// waits for curl or a delivery.
void detail::HttpClientCore::run() {
  // Keeps each request alive while curl holds raw pointers to it as callback data.
  std::unordered_map<CURL*, std::shared_ptr<Request>> running;
  // Ends a request that will not complete. A waiting sendAndWait learns of
  // it; a posted completion never runs.
  auto abandon = [&](const std::shared_ptr<Request>& request) {
    if (request->easy() != nullptr) curl_multi_remove_handle(multi_, request->easy());
    request->discardFile();
    if (request->blocking) {
      request->deliver(HttpResult{.error = makeError(HttpError::Kind::cancelled, "cancelled"), .response = {}});
    }
  };
  for (;;) {
    std::vector<std::shared_ptr<Request>> incoming;
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      incoming.swap(incoming_);
      stopping = stopping_;
    }
    // Queued requests are ended along with running ones, so that blocking callers are released
    // before the thread exits.
    if (stopping) {
      for (auto& [easy, request] : running) abandon(request);
      for (auto& request : incoming) abandon(request);
      return;
    }
    for (auto& request : incoming) {
      // Cancelled before it began: no handle or file is created for it.
      if (request->isCancelled()) {
        abandon(request);
        continue;
      }
      HttpError failure;
      if (!request->prepare(options, mainQueue, failure)) {
        request->discardFile();
        request->deliver(HttpResult{.error = std::move(failure), .response = {}});
        continue;
      }
      curl_multi_add_handle(multi_, request->easy());
      running.emplace(request->easy(), request);
    }
    for (auto it = running.begin(); it != running.end();) {
      if (it->second->isCancelled()) {
        // Must precede the erase, which may drop the last reference to the request.
        abandon(it->second);
        it = running.erase(it);
      } else {
        ++it;
      }
    }

    int stillRunning = 0;
    curl_multi_perform(multi_, &stillRunning);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto found = running.find(message->easy_handle);
      if (found == running.end()) continue;
      // Copied because the erase below destroys the map's own reference, while finish and deliver
      // still need the request.
      auto request = found->second;
      running.erase(found);
      // Read before the handle is removed, since removal invalidates the message.
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi_, request->easy());
      // A transfer that completed after its cancel is still treated as cancelled, so its file is
      // removed.
      if (request->isCancelled()) {
        abandon(request);
        continue;
      }
      request->deliver(request->finish(code));
    }
    // Sleeps until a socket or curl timer needs attention, or for one second at most. A wakeup
    // sent before this call makes it return at once, so a request queued since the swap is not
    // left waiting.
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

// Chooses by kind first; only transport errors go on to the cause, and those without a specific
// cause get the general network key.
std::string_view HttpError::messageKey() const {
  switch (kind) {
    case Kind::badURL:
      return "Http_Err_Bad_URL";
    case Kind::timeout:
      return "Http_Err_Timed_Out";
    case Kind::cancelled:
      return "Http_Err_Cancelled";
    case Kind::httpStatus:
      return "Http_Err_Status";
    case Kind::file:
      return "Http_Err_File";
    case Kind::transport:
      break;
  }
  switch (cause) {
    case Cause::hostNotFound:
      return "Http_Err_Host_Not_Found";
    case Cause::cannotConnect:
      return "Http_Err_Cannot_Connect";
    case Cause::connectionLost:
      return "Http_Err_Connection_Lost";
    case Cause::secureConnection:
      return "Http_Err_Secure_Connection";
    case Cause::redirectRefused:
      return "Http_Err_Redirect_Refused";
    case Cause::tooManyRedirects:
      return "Http_Err_Too_Many_Redirects";
    case Cause::tooLarge:
      return "Http_Err_Too_Large";
    case Cause::other:
      break;
  }
  return "Http_Err_Network";
}

// Works without regard to case because onHeader stores names in lowercase. If a name occurs more
// than once, the first value is returned.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const auto wanted = lowercase(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

HttpClient::HttpClient(MainQueue& mainQueue) : HttpClient(mainQueue, Options{}) {}

HttpClient::HttpClient(MainQueue& mainQueue, Options options) : impl_(std::make_shared<detail::HttpClientCore>(mainQueue, options)) {}

// Waits for the worker to end. Asynchronous requests still running are dropped without a
// completion, and blocking ones get a cancelled result.
HttpClient::~HttpClient() { impl_->stop(); }

HttpClient& HttpClient::shared() {
  static HttpClient client(MainQueue::shared());
  return client;
}

bool HttpClient::isValidURL(std::string_view url) { return parseHttpUrl(url) != nullptr; }

// Decodes the text after the path's last slash: path /a/my%20file.bin gives "my file.bin", with
// any query left out. A path ending in a slash gives nothing. The split comes before decoding, so
// an encoded slash stays part of the name.
std::optional<std::string> HttpClient::lastPathComponent(std::string_view url) {
  const auto handle = parseHttpUrl(url);
  if (!handle) return std::nullopt;
  const auto path = handle->get(CURLUPART_PATH);
  if (!path) return std::nullopt;
  const auto slash = path->rfind('/');
  const std::string raw = slash == std::string::npos ? *path : path->substr(slash + 1);
  if (raw.empty()) return std::nullopt;
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, raw.c_str(), static_cast<int>(raw.size()), &length);
  if (decoded == nullptr) return std::nullopt;
  // The length comes from curl because decoded text may contain a zero byte.
  std::string out(decoded, static_cast<std::size_t>(length));
  curl_free(decoded);
  return out;
}

std::shared_ptr<HttpTask> HttpClient::send(HttpRequest request, Completion completion) {
  // With an empty destination the request opens no file, and the body is collected in the
  // response.
  return download(std::move(request), {}, nullptr, std::move(completion));
}

std::shared_ptr<HttpTask> HttpClient::download(HttpRequest request, std::filesystem::path destination, Progress progress,
                                               Completion completion) {
  auto task = std::make_shared<Request>(impl_, std::move(request));
  if (!destination.empty()) task->destination = std::move(destination);
  task->progress = std::move(progress);
  MainQueue& queue = impl_->mainQueue;
  // A strong pointer stored in the request's own deliver function would keep the request alive
  // forever. The worker holds a reference while it calls deliver, so locking succeeds there.
  std::weak_ptr<Request> weak = task;
  task->deliver = [&queue, weak, completion = std::move(completion)](HttpResult result) {
    auto self = weak.lock();
    if (!self) return;
    // The flag is read again on the main queue, so a cancel made there always
    // wins over a result already on its way (and removes a finished file).
    queue.post([self, completion, result = std::move(result)]() mutable {
      if (self->isCancelled()) {
        self->discardFile();
      } else if (completion) {
        completion(std::move(result));
      }
    });
  };
  impl_->start(task);
  return task;
}

struct HttpWaitCanceller::State {
  mutable std::mutex mutex;
  bool cancelled = false;
  std::shared_ptr<HttpTask> task;
};

HttpWaitCanceller::HttpWaitCanceller() : state_(std::make_unique<State>()) {}
HttpWaitCanceller::~HttpWaitCanceller() = default;

// The flag is permanent, so a later wait with the same canceller ends at once. The task is copied
// out and cancelled after the lock is released.
void HttpWaitCanceller::cancel() {
  std::shared_ptr<HttpTask> task;
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    task = state_->task;
  }
  if (task) task->cancel();
}

bool HttpWaitCanceller::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

HttpResult HttpClient::sendAndWait(HttpRequest request, HttpWaitCanceller& canceller) {
  auto* state = canceller.state_.get();
  // The task is published under the canceller's lock before the request
  // starts, so a cancel from another thread always reaches it.
  HttpResult result = sendAndWaitPublishing(std::move(request), [state](const std::shared_ptr<HttpTask>& made) {
    std::lock_guard lock(state->mutex);
    state->task = made;
    // Covers a cancel made before there was a task to reach. Task cancellation does not take this
    // mutex, so calling it under the lock cannot deadlock.
    if (state->cancelled) made->cancel();
  });
  std::lock_guard lock(state->mutex);
  // Lets go of the finished request, which the canceller would otherwise hold until its next use.
  state->task.reset();
  return result;
}

HttpResult HttpClient::sendAndWait(HttpRequest request, std::shared_ptr<HttpTask>* handle) {
  return sendAndWaitPublishing(std::move(request), [handle](const std::shared_ptr<HttpTask>& made) {
    // Filled in on the calling thread before the transfer starts; a null handle means the caller
    // does not want the task.
    if (handle != nullptr) *handle = made;
  });
}

// Blocks the calling thread until the worker delivers. The result bypasses the main queue, so a
// wait on the main thread does not depend on that queue being served.
HttpResult HttpClient::sendAndWaitPublishing(HttpRequest request,
                                             const std::function<void(const std::shared_ptr<HttpTask>&)>& publish) {
  auto task = std::make_shared<Request>(impl_, std::move(request));
  task->blocking = true;
  auto promise = std::make_shared<std::promise<HttpResult>>();
  auto delivered = std::make_shared<std::atomic<bool>>(false);
  task->deliver = [promise, delivered](HttpResult result) {
    // A promise throws if it is set twice, so only the first delivery counts.
    if (!delivered->exchange(true)) promise->set_value(std::move(result));
  };
  auto future = promise->get_future();
  publish(task);
  // A task cancelled while being published is never queued. If the cancel comes later, the
  // worker's abandon step fulfils the promise with the same error.
  if (task->isCancelled()) return HttpResult{.error = makeError(HttpError::Kind::cancelled, "cancelled"), .response = {}};
  impl_->start(task);
  return future.get();
}

}  // namespace mivela
