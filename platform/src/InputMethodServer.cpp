#include "mivela/platform/InputMethodServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "InputMethodProtocol.h"
#include "mivela/platform/InputController.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/StandardPaths.h"
#include "mivela/platform/TextInputClient.h"

namespace mivela {
namespace fs = std::filesystem;
using protocol::Json;

namespace {

const Logger& logger() {
  static const Logger log("InputMethodServer");
  return log;
}

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr int kListenBacklog = 32;
// What one connection may take of one turn of the server thread: bytes read
// and lines taken (blank lines count too), so that a client that floods the
// socket is served a piece at a time between the others.
constexpr std::size_t kReadBudgetPerTurn = 64 * 1024;
constexpr std::size_t kLinesPerTurn = 256;
// Requests of one connection waiting for the main thread; past this the
// server reads no more from it until they have run.
constexpr std::size_t kMaxQueuedRequests = 256;
// How long a late answer is waited for before the client is asked again.
constexpr std::chrono::seconds kOwedAnswerLimit{3};
// Output a client may leave unread before its connection is ended.
constexpr std::size_t kMaxPendingOutput = 4 * 1024 * 1024;

std::optional<sockaddr_un> socketAddress(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.empty() || text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Writes all of `data` to a non-blocking socket, waiting up to `timeout` in
// all for room. False when the peer is gone or too slow.
bool writeAll(int fd, std::string_view data, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
  return true;
}

}  // namespace

// One client connection. The server thread reads it; the main thread calls
// its controller; both may write to it.
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
 public:
  ServerConnection(int fd, int wakeFd, std::size_t maxMessageBytes, std::chrono::milliseconds writeTimeout,
                   std::chrono::steady_clock::time_point helloDeadline)
      : input(maxMessageBytes), helloDeadline(helloDeadline), fd_(fd), wakeFd_(wakeFd), writeTimeout_(writeTimeout) {}

  int fd() const { return fd_; }

  // Sends one message without waiting: what the socket does not take now
  // waits in the connection's output, which the server thread writes as the
  // client reads. False when the connection has ended, or the client leaves
  // more than kMaxPendingOutput unread, which ends the connection. Any
  // thread; never blocks on the client.
  bool send(const Json& message) {
    const std::string line = protocol::toLine(message);
    bool wake = false;
    {
      std::lock_guard lock(writeMutex_);
      if (ended_) return false;
      if (output_.size() + line.size() > kMaxPendingOutput) {
        logger().error("closing a client connection: it does not read what it is sent");
        endLocked();
        return false;
      }
      if (output_.empty()) {
        std::string_view rest = line;
        if (!writeAvailable(rest)) {
          endLocked();
          return false;
        }
        if (rest.empty()) return true;
        output_.assign(rest);
        outputWaitingSince_ = std::chrono::steady_clock::now();
        wake = true;
      } else {
        output_ += line;
      }
    }
    // The server thread starts watching the socket for room.
    if (wake) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }
    return true;
  }

  // Whether output waits for the client to read, and until when it may
  // wait without any of it being taken. Server thread.
  std::optional<std::chrono::steady_clock::time_point> outputDeadline() {
    std::lock_guard lock(writeMutex_);
    if (ended_ || output_.empty()) return std::nullopt;
    return outputWaitingSince_ + writeTimeout_;
  }

  // Writes what the socket takes of the waiting output; false when the
  // connection has ended or its output waited past the write timeout.
  // Server thread.
  bool flush() {
    std::lock_guard lock(writeMutex_);
    if (ended_) return false;
    if (output_.empty()) return true;
    std::string_view rest = output_;
    if (!writeAvailable(rest)) {
      endLocked();
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (rest.size() < output_.size()) {
      output_.erase(0, output_.size() - rest.size());
      outputWaitingSince_ = now;
    }
    if (!output_.empty() && now >= outputWaitingSince_ + writeTimeout_) {
      logger().error("closing a client connection: it took nothing of its replies in time");
      endLocked();
      return false;
    }
    return true;
  }

  // Sends an error reply and ends the connection.
  void fail(std::optional<std::uint64_t> id, const std::string& message) {
    Json error{{"type", "error"}, {"message", message}};
    if (id) error["id"] = *id;
    logger().error("closing a client connection: " + message);
    send(error);
    end();
  }

  // Stops all traffic; the server thread then closes the socket. Waiting
  // queries return empty. Any thread.
  void end() {
    {
      std::lock_guard lock(writeMutex_);
      endLocked();
    }
    std::lock_guard lock(queryMutex_);
    queriesClosed_ = true;
    answered_.notify_all();
  }

  bool hasEnded() {
    std::lock_guard lock(writeMutex_);
    return ended_;
  }

  // Sends a query and waits for the client's answer; nothing when the
  // connection ends or the answer does not come in time. While the client
  // still owes the answer to a query that timed out, it is busy: nothing is
  // asked and nothing is waited for, so that its questions do not pile up
  // behind one another (an answer owed for long is no longer waited on).
  // Main thread.
  std::optional<Json> query(Json message, std::chrono::milliseconds timeout) {
    std::uint64_t id = 0;
    {
      std::lock_guard lock(queryMutex_);
      if (queriesClosed_) return std::nullopt;
      const auto now = std::chrono::steady_clock::now();
      std::erase_if(owed_, [&](const auto& entry) { return now - entry.second > kOwedAnswerLimit; });
      if (!owed_.empty()) return std::nullopt;
      id = nextQueryId_++;
      answers_[id] = std::nullopt;
    }
    message["type"] = "query";
    message["id"] = id;
    const bool sent = send(message);
    std::unique_lock lock(queryMutex_);
    if (!sent) {
      answers_.erase(id);
      return std::nullopt;
    }
    answered_.wait_for(lock, timeout, [&] { return queriesClosed_ || answers_[id].has_value(); });
    auto answer = std::move(answers_[id]);
    answers_.erase(id);
    if (!answer && !queriesClosed_) owed_[id] = std::chrono::steady_clock::now();
    return answer;
  }

  // Hands an answer to its waiting query; late or unknown answers are
  // dropped. Server thread.
  void deliverAnswer(std::uint64_t id, Json body) {
    std::lock_guard lock(queryMutex_);
    owed_.erase(id);
    const auto it = answers_.find(id);
    if (it == answers_.end()) return;
    it->second = std::move(body);
    answered_.notify_all();
  }

  // Queues a request for the main thread; true when no drain of this
  // connection's requests is scheduled yet (the caller then schedules one).
  // Server thread.
  bool queueRequest(protocol::ClientRequest request) {
    std::lock_guard lock(requestMutex_);
    requests_.push_back(std::move(request));
    return !std::exchange(drainScheduled_, true);
  }
  // The next queued request; nothing when none is left, which also ends the
  // scheduled drain. Main thread.
  std::optional<protocol::ClientRequest> nextRequest() {
    std::lock_guard lock(requestMutex_);
    if (requests_.empty()) {
      drainScheduled_ = false;
      return std::nullopt;
    }
    auto request = std::move(requests_.front());
    requests_.pop_front();
    return request;
  }
  std::size_t queuedRequests() {
    std::lock_guard lock(requestMutex_);
    return requests_.size();
  }

  // Server thread only: bytes waiting for their newline, whether the client
  // has said hello, and until when it may take to do so.
  protocol::LineBuffer input;
  bool helloReceived = false;
  const std::chrono::steady_clock::time_point helloDeadline;

  // Main thread only.
  bool greeted = false;
  bool wantsCandidates = false;
  std::string clientBundle;
  std::shared_ptr<TextInputClient> client;
  std::shared_ptr<InputController> controller;

 private:
  void endLocked() {
    if (ended_) return;
    ended_ = true;
    // Wakes the server thread, which closes the descriptor.
    ::shutdown(fd_, SHUT_RDWR);
  }

  // Writes what the socket takes now of `data`, dropping it from `data`;
  // false when the peer is gone. writeMutex_ held.
  bool writeAvailable(std::string_view& data) {
    while (!data.empty()) {
      const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }

  const int fd_;
  const int wakeFd_;
  const std::chrono::milliseconds writeTimeout_;

  // Guarded by writeMutex_: the socket's output not yet taken by the
  // client, since when none of it was taken, and whether traffic ended.
  std::mutex writeMutex_;
  std::string output_;
  std::chrono::steady_clock::time_point outputWaitingSince_;
  bool ended_ = false;

  // Guarded by queryMutex_: queries waiting for their answers.
  std::mutex queryMutex_;
  std::condition_variable answered_;
  std::uint64_t nextQueryId_ = 1;
  std::map<std::uint64_t, std::optional<Json>> answers_;
  // Queries that timed out and when, until their late answers come.
  std::map<std::uint64_t, std::chrono::steady_clock::time_point> owed_;
  bool queriesClosed_ = false;

  // Guarded by requestMutex_: requests waiting for the main thread, taken
  // one per turn of the main queue so that one client's burst does not hold
  // back the others'.
  std::mutex requestMutex_;
  std::deque<protocol::ClientRequest> requests_;
  bool drainScheduled_ = false;
};

namespace {

// The client as the controller sees it: commands are sent, queries wait for
// the client's answer up to the server's query timeout. While one request
// of the client is handled, answers are remembered until a command changes
// the text, and after one query went unanswered the others of that request
// are not asked: a slow client costs at most one wait per key. Main thread.
class RemoteTextInputClient final : public TextInputClient {
 public:
  RemoteTextInputClient(std::weak_ptr<ServerConnection> connection, std::chrono::milliseconds timeout)
      : connection_(std::move(connection)), timeout_(timeout) {}

  // Brackets the handling of one request.
  void beginRequest() {
    inRequest_ = true;
    answers_.clear();
    gaveUp_ = false;
  }
  void endRequest() {
    inRequest_ = false;
    answers_.clear();
  }

  void insertText(const std::string& text, TextRange replacementRange) override {
    answers_.clear();
    send(Json{{"type", "insertText"}, {"text", text}, {"replacementRange", protocol::encodeRange(replacementRange)}});
  }

  void setMarkedText(const MarkedText& text, TextRange selectionRange, TextRange replacementRange) override {
    answers_.clear();
    send(Json{{"type", "setMarkedText"},
              {"text", text.text},
              {"attributes", protocol::encodeAttributes(text.attributes)},
              {"selectionRange", protocol::encodeRange(selectionRange)},
              {"replacementRange", protocol::encodeRange(replacementRange)}});
  }

  TextRange selectedRange() override { return rangeQuery("selectedRange"); }
  TextRange markedRange() override { return rangeQuery("markedRange"); }

  std::int64_t length() override {
    const auto answer = ask(Json{{"query", "length"}});
    if (!answer) return 0;
    const auto length = protocol::unsignedMember(*answer, "length");
    if (!length || *length > static_cast<std::uint64_t>(TextRange::kNotFound)) return malformed("length"), 0;
    return static_cast<std::int64_t>(*length);
  }

  std::optional<std::string> attributedSubstring(TextRange range) override {
    if (range.isNotFound() || range.location < 0 || range.length < 0) return std::nullopt;
    const auto answer = ask(Json{{"query", "substring"}, {"range", protocol::encodeRange(range)}});
    if (!answer) return std::nullopt;
    const auto it = answer->find("text");
    if (it != answer->end() && it->is_null()) return std::nullopt;
    auto text = protocol::stringMember(*answer, "text");
    if (!text) malformed("substring");
    return text;
  }

  std::optional<TextRect> lineHeightRectangle(std::int64_t index) override {
    const auto answer =
        ask(Json{{"query", "lineRect"}, {"index", index == TextRange::kNotFound ? Json(nullptr) : Json(index)}});
    if (!answer) return std::nullopt;
    const auto it = answer->find("rect");
    if (it != answer->end() && it->is_null()) return std::nullopt;
    auto rect = it == answer->end() ? std::nullopt : protocol::decodeRect(*it);
    if (!rect) malformed("lineRect");
    return rect;
  }

  void showCandidatePage(const std::vector<std::string>& texts, std::int64_t highlighted,
                         const CandidatePagePosition& position) override {
    auto connection = connection_.lock();
    if (!connection || !connection->wantsCandidates) return;
    connection->send(Json{{"type", "candidates"},
                          {"items", texts},
                          {"highlighted", highlighted},
                          {"page", position.page},
                          {"pages", position.pageCount},
                          {"expanded", position.isExpanded}});
  }

  void showStatus(const std::string& text) override {
    send(Json{{"type", "status"}, {"text", text}});
  }
  void showNotice(const std::string& text) override { send(Json{{"type", "notice"}, {"text", text}}); }

  std::optional<std::string> bundleIdentifier() override {
    const auto answer = ask(Json{{"query", "bundleIdentifier"}});
    if (!answer) return std::nullopt;
    const auto it = answer->find("bundleIdentifier");
    if (it != answer->end() && it->is_null()) return std::nullopt;
    auto identifier = protocol::stringMember(*answer, "bundleIdentifier");
    if (!identifier) malformed("bundleIdentifier");
    return identifier;
  }

 private:
  void send(const Json& message) {
    if (auto connection = connection_.lock()) connection->send(message);
  }

  std::optional<Json> ask(Json message) {
    auto connection = connection_.lock();
    if (!connection) return std::nullopt;
    if (!inRequest_) return connection->query(std::move(message), timeout_);
    if (gaveUp_) return std::nullopt;
    std::string key = message.dump();
    if (const auto it = answers_.find(key); it != answers_.end()) return it->second;
    auto answer = connection->query(std::move(message), timeout_);
    if (!answer) {
      gaveUp_ = true;
      return std::nullopt;
    }
    answers_.emplace(std::move(key), *answer);
    return answer;
  }

  TextRange rangeQuery(const char* name) {
    const auto answer = ask(Json{{"query", name}});
    if (!answer) return TextRange::notFound();
    const auto it = answer->find("range");
    const auto range = it == answer->end() ? std::nullopt : protocol::decodeRange(*it);
    if (!range) {
      malformed(name);
      return TextRange::notFound();
    }
    return *range;
  }

  // An answer of the wrong shape ends the connection like any malformed message.
  void malformed(const std::string& query) {
    if (auto connection = connection_.lock()) connection->fail(std::nullopt, "malformed answer to " + query);
  }

  const std::weak_ptr<ServerConnection> connection_;
  const std::chrono::milliseconds timeout_;
  bool inRequest_ = false;
  // This request's answers by query, and whether one went unanswered.
  std::map<std::string, Json> answers_;
  bool gaveUp_ = false;
};

}  // namespace

struct InputMethodServer::State : std::enable_shared_from_this<State> {
  State(ControllerFactory factory, InputMethodServerOptions options)
      : factory(std::move(factory)),
        options(std::move(options)),
        mainQueue(this->options.mainQueue ? *this->options.mainQueue : MainQueue::shared()),
        allowedUid(this->options.allowedUid.value_or(::geteuid())) {}

  const ControllerFactory factory;
  const InputMethodServerOptions options;
  MainQueue& mainQueue;
  const uid_t allowedUid;

  int listenFd = -1;
  int wakeFd = -1;
  int lockFd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> count{0};
  std::atomic<std::uint64_t> turns{0};

  // Server thread while it runs; the main thread after it was joined.
  std::vector<std::shared_ptr<ServerConnection>> connections;

  void run();
  void acceptClients();
  // Reads what the client sent; false when the connection is to be closed.
  bool readFrom(ServerConnection& connection);
  void closeConnection(const std::shared_ptr<ServerConnection>& connection);
  // Main thread: runs the connection's next queued request.
  void drain(const std::shared_ptr<ServerConnection>& connection);
  // Main thread: one request of a client, handed to its controller.
  void dispatch(ServerConnection& connection, const protocol::ClientRequest& request);
};

void InputMethodServer::State::run() {
  using SteadyClock = std::chrono::steady_clock;
  std::vector<pollfd> entries;
  // Per connection: whether its socket is read this turn.
  std::vector<bool> reading;
  while (!stopping.load()) {
    // A connection with whole lines left from its last turn, or one waiting
    // for its hello, limits the wait; one with too many requests queued, or
    // with a turn's worth of bytes waiting as lines, is not read until they
    // have run; one with output waiting is watched for room until its write
    // deadline.
    const auto now = SteadyClock::now();
    auto wakeAt = SteadyClock::time_point::max();
    entries.clear();
    reading.clear();
    entries.push_back({wakeFd, POLLIN, 0});
    entries.push_back({listenFd, POLLIN, 0});
    for (const auto& connection : connections) {
      const bool throttled = connection->queuedRequests() >= kMaxQueuedRequests;
      const bool hasLine = connection->input.hasLine();
      const bool budgetSpent = hasLine && connection->input.buffered() >= kReadBudgetPerTurn;
      const auto outputDeadline = connection->outputDeadline();
      reading.push_back(!throttled && !budgetSpent);
      const short events = static_cast<short>((reading.back() ? POLLIN : 0) | (outputDeadline ? POLLOUT : 0));
      entries.push_back({events != 0 ? connection->fd() : -1, events, 0});
      if (throttled) {
        wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(10));
      } else if (hasLine) {
        wakeAt = now;
      }
      if (outputDeadline) wakeAt = std::min(wakeAt, *outputDeadline);
      if (!connection->helloReceived) wakeAt = std::min(wakeAt, connection->helloDeadline);
    }
    int timeout = -1;
    if (wakeAt != SteadyClock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    if (::poll(entries.data(), entries.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      logger().error(std::string("poll failed: ") + std::strerror(errno));
      return;
    }
    turns.fetch_add(1);
    if (entries[0].revents != 0) {
      std::uint64_t drained = 0;
      [[maybe_unused]] const auto got = ::read(wakeFd, &drained, sizeof drained);
    }
    if (stopping.load()) return;
    // Connections first: acceptance may grow the list the entries index.
    const auto turn = SteadyClock::now();
    std::vector<std::shared_ptr<ServerConnection>> finished;
    for (std::size_t i = 2; i < entries.size(); ++i) {
      const auto& connection = connections[i - 2];
      if (!connection->helloReceived && turn >= connection->helloDeadline) {
        connection->fail(std::nullopt, "no hello in time");
        finished.push_back(connection);
        continue;
      }
      if (connection->hasEnded() || !connection->flush()) {
        finished.push_back(connection);
        continue;
      }
      if (connection->queuedRequests() >= kMaxQueuedRequests) continue;
      const bool readable = reading[i - 2] && entries[i].revents != 0;
      if (!readable && !connection->input.hasLine()) continue;
      if (!readFrom(*connection)) finished.push_back(connection);
    }
    for (const auto& connection : finished) closeConnection(connection);
    if (entries[1].revents != 0) acceptClients();
  }
}

void InputMethodServer::State::acceptClients() {
  for (;;) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        logger().error(std::string("accept failed: ") + std::strerror(errno));
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    auto refuse = [&](const std::string& reason) {
      logger().error("refused a client: " + reason);
      writeAll(fd, protocol::toLine(Json{{"type", "error"}, {"message", reason}}), std::chrono::milliseconds(100));
      ::close(fd);
    };
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.uid != allowedUid) {
      refuse("not a client of this user");
      continue;
    }
    if (connections.size() >= options.maxConnections) {
      refuse("too many clients");
      continue;
    }
    connections.push_back(std::make_shared<ServerConnection>(fd, wakeFd, options.maxMessageBytes, options.writeTimeout,
                                                             std::chrono::steady_clock::now() + options.helloTimeout));
    count.store(connections.size());
  }
}

bool InputMethodServer::State::readFrom(ServerConnection& connection) {
  char chunk[kReadChunk];
  bool open = true;
  // Whole lines already waiting are taken first; new bytes only up to the
  // budget. A line that is not complete yet is always read further, past
  // the limit of a message if need be, so that its end or its excess is seen.
  std::size_t budget = kReadBudgetPerTurn;
  if (connection.input.hasLine() && connection.input.buffered() >= kReadBudgetPerTurn) budget = 0;
  while (budget > 0) {
    const ssize_t got = ::read(connection.fd(), chunk, std::min(sizeof chunk, budget));
    if (got > 0) {
      connection.input.append(chunk, static_cast<std::size_t>(got));
      budget -= static_cast<std::size_t>(got);
      if (connection.input.overflowed()) break;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    open = false;  // end of stream or a broken connection
    break;
  }
  if (connection.hasEnded()) return false;

  for (std::size_t lines = 0; lines < kLinesPerTurn; ++lines) {
    auto line = connection.input.next();
    if (!line) break;
    if (line->size() > options.maxMessageBytes) {
      connection.fail(std::nullopt, "message too large");
      return false;
    }
    if (line->find_first_not_of(" \t") == std::string::npos) continue;
    std::string error;
    auto message = protocol::decodeClientMessage(*line, error);
    if (!message) {
      connection.fail(std::nullopt, error);
      return false;
    }
    if (auto* answer = std::get_if<protocol::ClientAnswer>(&*message)) {
      connection.deliverAnswer(answer->id, std::move(answer->body));
      continue;
    }
    auto& request = std::get<protocol::ClientRequest>(*message);
    if (request.kind == protocol::ClientRequest::Kind::hello) connection.helloReceived = true;
    if (connection.queueRequest(std::move(request))) {
      std::weak_ptr<State> weakState = weak_from_this();
      mainQueue.post([weakState, connection = connection.shared_from_this()] {
        if (auto state = weakState.lock()) state->drain(connection);
      });
    }
    if (connection.queuedRequests() >= kMaxQueuedRequests) break;
  }
  if (connection.input.overflowed()) {
    connection.fail(std::nullopt, "message too large");
    return false;
  }
  // The rest of a closed stream is still read on the next turns.
  return open || connection.input.hasLine();
}

void InputMethodServer::State::drain(const std::shared_ptr<ServerConnection>& connection) {
  auto request = connection->nextRequest();
  if (!request) return;
  dispatch(*connection, *request);
  // The next request runs on a later turn of the main queue, after what
  // other connections have queued meanwhile.
  std::weak_ptr<State> weakState = weak_from_this();
  mainQueue.post([weakState, connection] {
    if (auto state = weakState.lock()) state->drain(connection);
  });
}

void InputMethodServer::State::closeConnection(const std::shared_ptr<ServerConnection>& connection) {
  connection->end();
  ::close(connection->fd());
  std::erase(connections, connection);
  count.store(connections.size());
  // The controller belongs to the main thread; it goes after the requests
  // already queued for it.
  mainQueue.post([connection] {
    connection->controller.reset();
    connection->client.reset();
  });
}

void InputMethodServer::State::dispatch(ServerConnection& connection, const protocol::ClientRequest& request) {
  using Kind = protocol::ClientRequest::Kind;
  if (connection.hasEnded()) return;
  if (!connection.greeted) {
    if (request.kind != Kind::hello) {
      connection.fail(request.id, "the first message must be hello");
      return;
    }
    connection.clientBundle = request.bundleIdentifier;
    connection.wantsCandidates = request.wantsCandidates;
    connection.client =
        std::make_shared<RemoteTextInputClient>(connection.weak_from_this(), options.queryTimeout);
    connection.controller = factory ? factory(connection.client) : nullptr;
    if (!connection.controller) {
      connection.client.reset();
      connection.fail(request.id, "no input controller for this client");
      return;
    }
    connection.greeted = true;
    connection.send(Json{{"type", "reply"}, {"id", request.id}});
    return;
  }

  // Held for the call: a controller may end its own connection.
  const auto controller = connection.controller;
  const auto client = connection.client;
  if (!controller) return;
  auto& remote = static_cast<RemoteTextInputClient&>(*client);
  remote.beginRequest();
  struct EndRequest {
    RemoteTextInputClient& remote;
    ~EndRequest() { remote.endRequest(); }
  } endRequest{remote};
  Json reply{{"type", "reply"}, {"id", request.id}};
  switch (request.kind) {
    case Kind::hello:
      connection.fail(request.id, "hello was already sent");
      return;
    case Kind::activate:
      controller->activateServer(client);
      break;
    case Kind::deactivate:
      controller->deactivateServer(client);
      break;
    case Kind::commitComposition:
      controller->commitComposition(client);
      break;
    case Kind::key: {
      const bool recognized = (controller->recognizedEvents() & request.event.maskBit()) != 0;
      reply["handled"] = recognized && controller->handleEvent(request.event, client);
      break;
    }
    case Kind::inputText:
      reply["handled"] = controller->inputText(request.text, client);
      break;
    case Kind::menu: {
      const InputMenu menu = controller->menu();
      if (!request.action) {
        reply["items"] = protocol::encodeMenu(menu);
        break;
      }
      const auto item = std::find_if(menu.begin(), menu.end(), [&](const InputMenuItem& entry) {
        return !entry.isSeparator && entry.action == *request.action;
      });
      const bool found = item != menu.end() && item->perform;
      // Reply first: the action may end the process.
      reply["performed"] = found;
      connection.send(reply);
      if (found) item->perform();
      return;
    }
  }
  connection.send(reply);
}

InputMethodServer::InputMethodServer(std::string connectionName, std::string bundleIdentifier,
                                     ControllerFactory factory, InputMethodServerOptions options)
    : connectionName_(std::move(connectionName)),
      bundleIdentifier_(std::move(bundleIdentifier)),
      state_(std::make_shared<State>(std::move(factory), std::move(options))) {}

InputMethodServer::~InputMethodServer() { stop(); }

std::optional<fs::path> InputMethodServer::socketPathFor(std::string_view connectionName,
                                                         std::optional<fs::path> folder) {
  if (!StandardPaths::isPlainName(connectionName)) return std::nullopt;
  if (!folder) folder = StandardPaths::runtimeDirectory();
  if (!folder) return std::nullopt;
  fs::path path = *folder / std::string(connectionName);
  if (!socketAddress(path)) return std::nullopt;
  return path;
}

InputMethodServer::StartResult InputMethodServer::start() {
  State& state = *state_;
  if (state.listenFd >= 0) return StartResult::started;
  if (!StandardPaths::isPlainName(connectionName_)) return StartResult::invalidName;
  const auto folder = state.options.runtimeDirectory ? state.options.runtimeDirectory
                                                     : StandardPaths::runtimeDirectory();
  if (!folder) return StartResult::noRuntimeDirectory;
  const auto path = socketPathFor(connectionName_, folder);
  if (!path) {
    logger().error("socket path too long in " + folder->string());
    return StartResult::socketFailed;
  }

  // The lock file decides who owns the name, for as long as the owner lives.
  // The owner removes it when it stops: a lock taken on a file that was
  // removed meanwhile is taken again on the file now at the path.
  const fs::path lockPath = path->string() + ".lock";
  int lockFd = -1;
  for (int attempt = 0; lockFd < 0; ++attempt) {
    lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
      logger().error("cannot open " + lockPath.string() + ": " + std::strerror(errno));
      return StartResult::socketFailed;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
      ::close(lockFd);
      logger().error("another input-method server serves " + connectionName_);
      return StartResult::nameInUse;
    }
    struct stat held {};
    struct stat atPath {};
    const bool current = ::fstat(lockFd, &held) == 0 && ::lstat(lockPath.c_str(), &atPath) == 0 &&
                         held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino;
    if (!current) {
      ::close(lockFd);
      lockFd = -1;
      if (attempt == 8) {
        logger().error("the lock " + lockPath.string() + " keeps changing");
        return StartResult::socketFailed;
      }
    }
  }
  auto giveUp = [&](StartResult result, const std::string& message) {
    logger().error(message);
    ::close(lockFd);
    return result;
  };

  // What is left there is a dead server's socket; anything else is not ours
  // to remove.
  struct stat info {};
  if (::lstat(path->c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
      return giveUp(StartResult::nameInUse, path->string() + " exists and is not a socket of this user");
    }
    ::unlink(path->c_str());
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return giveUp(StartResult::socketFailed, std::string("socket: ") + std::strerror(errno));
  const auto address = socketAddress(*path);
  // Nobody can connect before listen, so the mode is set in time.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(path->c_str(), 0600) != 0 || ::listen(fd, kListenBacklog) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    ::unlink(path->c_str());
    return giveUp(StartResult::socketFailed, "cannot listen on " + path->string() + ": " + reason);
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ::close(fd);
    ::unlink(path->c_str());
    return giveUp(StartResult::socketFailed, "eventfd failed");
  }
  state.listenFd = fd;
  state.wakeFd = wake;
  state.lockFd = lockFd;
  state.stopping = false;
  socketPath_ = *path;
  state.thread = std::thread([&state] { state.run(); });
  logger().info("serving " + connectionName_ + " at " + socketPath_.string());
  return StartResult::started;
}

void InputMethodServer::stop() {
  State& state = *state_;
  if (state.listenFd < 0) return;
  state.stopping = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(state.wakeFd, &one, sizeof one);
  if (state.thread.joinable()) state.thread.join();
  for (const auto& connection : state.connections) {
    connection->end();
    ::close(connection->fd());
    connection->controller.reset();
    connection->client.reset();
  }
  state.connections.clear();
  state.count = 0;
  ::unlink(socketPath_.c_str());
  // Removed while still held, so that nobody takes a lock on a file that
  // is about to go.
  ::unlink((socketPath_.string() + ".lock").c_str());
  ::close(state.listenFd);
  ::close(state.wakeFd);
  ::close(state.lockFd);
  state.listenFd = state.wakeFd = state.lockFd = -1;
}

std::size_t InputMethodServer::connectionCount() const { return state_->count.load(); }

std::uint64_t InputMethodServer::serverTurns() const { return state_->turns.load(); }

}  // namespace mivela
