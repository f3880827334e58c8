/*
 * Connects to an input-method server over a Unix socket and lets it edit a TextInputClient
 * document. Public calls become JSON requests, and while one waits for its reply, incoming edits
 * are applied to the document and the server's queries about it are answered. Between requests,
 * pump does the same work for messages that arrive unasked. Bytes flow from receive into the line
 * buffer, then through handleLines to handle. All of this shares one descriptor and one buffer
 * without a lock, so calls on a client must not overlap.
 */
#include "mivela/platform/InputMethodClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "InputMethodProtocol.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/TextInputClient.h"

namespace mivela {
namespace fs = std::filesystem;
using protocol::Json;
using Clock = std::chrono::steady_clock;

namespace {

const Logger& logger() {
  static const Logger log("InputMethodClient");
  return log;
}

// Limit for sending one whole message, not for each partial write.
constexpr std::chrono::milliseconds kWriteTimeout{2000};

// Time left as a poll timeout. It is never negative, which poll would take as waiting without end,
// and it is capped at 2^30 ms (about 12 days) so that the cast to int cannot overflow. Part
// milliseconds are cut off, so 0.4 ms left gives 0.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

struct InputMethodClient::Impl {
  Impl(int fd, TextInputClient& document, InputMethodClientOptions options)
      : fd(fd), document(document), options(options), input(options.maxMessageBytes) {}
  ~Impl() { disconnect(); }

  // Owned here; -1 once the connection has ended, which is the test the other methods use.
  int fd;
  // Held by reference, so the document must outlive the client.
  TextInputClient& document;
  const InputMethodClientOptions options;
  // Each request takes a fresh id, so a late reply to an earlier request cannot be taken for the
  // current one.
  std::uint64_t nextId = 1;
  protocol::LineBuffer input;
  // Holds the latest error message from the server, or the reason the connection ended. An error
  // reply does not close the connection, so this can be non-empty while it is still open.
  std::string serverError;

  void disconnect() {
    // Makes repeated calls harmless: several failure paths and the destructor all end up here, and
    // a second close could hit a descriptor number already reused.
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
  }
  // Ends the connection for `reason`, which stands as its error unless the
  // server said why first.
  void disconnect(const std::string& reason) {
    if (fd >= 0 && serverError.empty()) serverError = reason;
    disconnect();
  }

  // Writes the whole line or ends the connection. After a failure part of a line may already have
  // gone out, and anything sent later would be read as the rest of it.
  bool send(const Json& message) {
    if (fd < 0) return false;
    const std::string line = protocol::toLine(message);
    std::string_view data = line;
    const auto deadline = Clock::now() + kWriteTimeout;
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
      // would end the process. A short write is normal; the loop goes on with the rest.
      const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      // A full socket buffer leads to waiting until there is room or the deadline passes. When
      // poll times out it returns 0, so the loop tries one more send before the deadline test ends
      // it.
      pollfd entry{fd, POLLOUT, 0};
      if ((sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || Clock::now() >= deadline ||
          ::poll(&entry, 1, millisecondsUntil(deadline)) < 0) {
        takeLastWords();
        return false;
      }
    }
    return true;
  }

  // The server may have said why before it closed: reads and handles what
  // is left in the connection, then ends it.
  void takeLastWords() {
    // Reads until nothing more is waiting or the peer's end is reached. In the latter case receive
    // has already stored a general reason, but an error line still in the buffer replaces it when
    // handleLines runs, so the server's own words win.
    bool gotData = true;
    while (fd >= 0 && gotData) {
      if (!receive(0, &gotData)) break;
    }
    handleLines(std::nullopt, nullptr, nullptr);
    disconnect();
  }

  // Reads what is there, waiting up to `waitMs` for the first bytes. False
  // when the connection ended.
  bool receive(int waitMs, bool* gotData) {
    *gotData = false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, waitMs);
    // An interrupted wait counts as no data yet, not as a lost connection; the caller's deadline
    // decides whether to wait again.
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char chunk[16 * 1024];
    // One read takes at most 16 KiB, so a longer message needs several calls. The bytes stay in
    // the input buffer until their newline arrives.
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Zero bytes after poll reported the socket ready means the peer closed its end; a negative
    // result here is a real error.
    if (got <= 0) {
      disconnect(got == 0 ? "the input method ended the connection (it quit or was stopped)"
                          : std::string("the connection to the input method broke: ") + std::strerror(errno));
      return false;
    }
    input.append(chunk, static_cast<std::size_t>(got));
    *gotData = true;
    // Checked after each chunk, so a line that never ends cannot make the buffer grow without
    // bound.
    if (input.overflowed()) {
      logger().error("the server sent a message that is too large");
      disconnect("the input method sent a message that is too large");
      return false;
    }
    return true;
  }

  // Handles every complete line; the reply to `id` (or an error) goes to
  // `reply`. Returns false when the connection ended.
  bool handleLines(std::optional<std::uint64_t> id, std::optional<Json>* reply, bool* handledAny) {
    // Lines received before the connection ended still count.
    for (;;) {
      // The loop does not stop at the awaited reply: lines already buffered behind it are handled
      // too, in the order they came.
      auto line = input.next();
      if (!line) break;
      if (line->find_first_not_of(" \t") == std::string::npos) continue;
      if (handledAny) *handledAny = true;
      std::string error;
      auto message = protocol::parseObject(*line, error);
      // One malformed message ends the connection, because the two sides can no longer be assumed
      // to agree on the state of the document.
      if (!message || !handle(*message, id, reply)) {
        logger().error("the server sent a malformed message" + (error.empty() ? std::string() : ": " + error));
        disconnect("the input method sent a malformed message");
        return false;
      }
    }
    // Handling a line can itself close the connection, for example when sending an answer fails,
    // so the descriptor is tested again.
    return fd >= 0;
  }

  // One server message; false when it is malformed.
  bool handle(const Json& message, std::optional<std::uint64_t> id, std::optional<Json>* reply) {
    const auto type = protocol::stringMember(message, "type");
    if (!type) return false;
    if (*type == "reply" || *type == "error") {
      if (*type == "error") serverError = protocol::stringMember(message, "message").value_or("error");
      const auto replyId = protocol::unsignedMember(message, "id");
      // An error without an id ends whichever request is waiting. While request 7 waits, a reply
      // with id 6 is dropped and an error with id 6 only updates serverError, but an error with no
      // id becomes the result of request 7.
      if (reply && id && (replyId == id || (*type == "error" && !replyId))) *reply = message;
      return true;
    }
    if (*type == "insertText") {
      const auto text = protocol::stringMember(message, "text");
      // Leaving the range out means "not found", while a range that is present but invalid makes
      // the whole message malformed.
      const auto range = message.contains("replacementRange") ? protocol::decodeRange(message["replacementRange"])
                                                              : std::optional<TextRange>(TextRange::notFound());
      if (!text || !range) return false;
      document.insertText(*text, *range);
      return true;
    }
    if (*type == "setMarkedText") {
      const auto text = protocol::stringMember(message, "text");
      // Unlike the replacement range, the selection has no default: without it the message is
      // malformed.
      const auto selection = message.contains("selectionRange") ? protocol::decodeRange(message["selectionRange"])
                                                                : std::nullopt;
      const auto replacement = message.contains("replacementRange")
                                   ? protocol::decodeRange(message["replacementRange"])
                                   : std::optional<TextRange>(TextRange::notFound());
      auto attributes = message.contains("attributes") ? protocol::decodeAttributes(message["attributes"])
                                                       : std::optional<std::vector<MarkedTextAttribute>>({});
      if (!text || !selection || !replacement || !attributes) return false;
      document.setMarkedText(MarkedText{*text, std::move(*attributes)}, *selection, *replacement);
      return true;
    }
    if (*type == "candidates") {
      const auto items = message.find("items");
      const auto highlighted = message.find("highlighted");
      if (items == message.end() || !items->is_array() || highlighted == message.end() ||
          !highlighted->is_number_integer()) {
        return false;
      }
      // All items are checked before the document is called, so a bad entry leaves the shown page
      // unchanged.
      std::vector<std::string> texts;
      for (const auto& item : *items) {
        if (!item.is_string()) return false;
        texts.push_back(item.get<std::string>());
      }
      // The page's place and the grid are optional: older servers leave them out.
      CandidatePagePosition position;
      const auto page = message.find("page");
      const auto pages = message.find("pages");
      const auto expanded = message.find("expanded");
      // A wrong type in these optional members is ignored and the default kept, whereas in items
      // or highlighted it makes the message malformed.
      if (page != message.end() && page->is_number_integer()) position.page = page->get<std::int64_t>();
      if (pages != message.end() && pages->is_number_integer()) position.pageCount = pages->get<std::int64_t>();
      if (expanded != message.end() && expanded->is_boolean()) position.isExpanded = expanded->get<bool>();
      document.showCandidatePage(texts, highlighted->get<std::int64_t>(), position);
      return true;
    }
    if (*type == "notice") {
      const auto text = protocol::stringMember(message, "text");
      if (!text) return false;
      document.showNotice(*text);
      return true;
    }
    if (*type == "status") {
      const auto text = protocol::stringMember(message, "text");
      if (!text) return false;
      document.showStatus(*text);
      return true;
    }
    // Answered on the spot, even in the middle of a request: the server may need the document's
    // text before it can reply to a key, and would otherwise wait for an answer while this side
    // waits for the reply.
    if (*type == "query") return answer(message);
    return false;
  }

  // Answers one query with the query's own id. False means that the query was malformed or
  // unknown, which ends the connection in handleLines.
  bool answer(const Json& query) {
    const auto id = protocol::unsignedMember(query, "id");
    const auto name = protocol::stringMember(query, "query");
    if (!id || !name) return false;
    // This blocks the calling thread, and the time counts against the deadline of a request that
    // is waiting.
    if (options.answerDelay.count() > 0) std::this_thread::sleep_for(options.answerDelay);
    Json answer{{"type", "answer"}, {"id", *id}};
    if (*name == "selectedRange") {
      answer["range"] = protocol::encodeRange(document.selectedRange());
    } else if (*name == "markedRange") {
      answer["range"] = protocol::encodeRange(document.markedRange());
    } else if (*name == "length") {
      answer["length"] = document.length();
    } else if (*name == "substring") {
      const auto range = query.contains("range") ? protocol::decodeRange(query["range"]) : std::nullopt;
      if (!range) return false;
      const auto text = document.attributedSubstring(*range);
      answer["text"] = text ? Json(*text) : Json(nullptr);
    } else if (*name == "lineRect") {
      // A missing or negative index becomes kNotFound, and a larger value is capped to it, so the
      // cast to a signed integer cannot turn a huge index negative.
      std::int64_t index = TextRange::kNotFound;
      if (const auto value = protocol::unsignedMember(query, "index")) {
        index = static_cast<std::int64_t>(std::min<std::uint64_t>(*value, TextRange::kNotFound));
      }
      const auto rect = document.lineHeightRectangle(index);
      answer["rect"] = rect ? protocol::encodeRect(*rect) : Json(nullptr);
    } else if (*name == "bundleIdentifier") {
      const auto bundle = document.bundleIdentifier();
      answer["bundleIdentifier"] = bundle ? Json(*bundle) : Json(nullptr);
    } else {
      return false;
    }
    // The result is not needed: a failed send closes the connection, which handleLines notices
    // through the descriptor. The query itself was well formed, hence true.
    send(answer);
    return true;
  }

  // Sends a request and handles messages until its reply; the reply object,
  // or nothing after an error, a timeout or the end of the connection.
  std::optional<Json> request(Json message) {
    if (fd < 0) return std::nullopt;
    const std::uint64_t id = nextId++;
    message["id"] = id;
    if (!send(message)) return std::nullopt;
    // Set once, after sending, so queries and edits handled along the way do not extend the wait.
    const auto deadline = Clock::now() + options.replyTimeout;
    std::optional<Json> reply;
    for (;;) {
      // Buffered lines are handled before waiting for new bytes. The reply is tested before the
      // connection state, so a reply followed at once by a close still counts.
      const bool open = handleLines(id, &reply, nullptr);
      if (reply) break;
      // A timeout leaves the connection open. The late reply carries an old id and is dropped when
      // it arrives.
      if (!open || Clock::now() >= deadline) return std::nullopt;
      bool gotData = false;
      if (!receive(millisecondsUntil(deadline), &gotData)) return std::nullopt;
    }
    // An error message also fills the reply, to end the wait, but callers get nothing; its text is
    // in serverError.
    if (protocol::stringMember(*reply, "type") != "reply") return std::nullopt;
    return reply;
  }
};

InputMethodClient::InputMethodClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InputMethodClient::~InputMethodClient() = default;

// Returns a client only after the server has replied to the hello message. Otherwise the result is
// null, with the reason logged and copied to error if that is given.
std::unique_ptr<InputMethodClient> InputMethodClient::connect(const fs::path& socketPath,
                                                              const std::string& bundleIdentifier,
                                                              TextInputClient& document,
                                                              InputMethodClientOptions options, std::string* error) {
  auto fail = [&](const std::string& reason) -> std::unique_ptr<InputMethodClient> {
    logger().error("cannot connect to " + socketPath.string() + ": " + reason);
    if (error) *error = reason;
    return nullptr;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socketPath.string();
  // The path needs room for its terminating zero: with the 108 bytes Linux provides, 107
  // characters fit.
  if (path.empty() || path.size() >= sizeof address.sun_path) return fail("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return fail(reason);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // From here the client owns the descriptor, so a failed hello closes it when the client is
  // destroyed on return.
  std::unique_ptr<InputMethodClient> client(
      new InputMethodClient(std::make_unique<Impl>(fd, document, options)));
  Json hello{{"type", "hello"}, {"bundleIdentifier", bundleIdentifier}};
  // Sent only when true; the decoder takes a missing member as false.
  if (client->impl_->options.showsCandidates) hello["candidates"] = true;
  if (!client->impl_->request(hello)) {
    const std::string reason = client->impl_->serverError.empty() ? "no answer" : client->impl_->serverError;
    return fail(reason);
  }
  return client;
}

bool InputMethodClient::activate() { return impl_->request(Json{{"type", "activate"}}).has_value(); }

bool InputMethodClient::deactivate() { return impl_->request(Json{{"type", "deactivate"}}).has_value(); }

bool InputMethodClient::commitComposition() {
  return impl_->request(Json{{"type", "commitComposition"}}).has_value();
}

// Nothing means that no reply came, which differs from false, where the server replied but did not
// handle the key.
std::optional<bool> InputMethodClient::handleEvent(const KeyEvent& event) {
  Json message = protocol::encodeKeyEvent(event);
  // The key's own kind is stored under "event", which leaves "type" free for the message kind.
  message["type"] = "key";
  const auto reply = impl_->request(std::move(message));
  if (!reply) return std::nullopt;
  return reply->value("handled", false);
}

std::optional<bool> InputMethodClient::inputText(const std::string& text) {
  const auto reply = impl_->request(Json{{"type", "inputText"}, {"text", text}});
  if (!reply) return std::nullopt;
  return reply->value("handled", false);
}

std::optional<InputMenu> InputMethodClient::menu() {
  const auto reply = impl_->request(Json{{"type", "menu"}});
  if (!reply || !reply->contains("items")) return std::nullopt;
  return protocol::decodeMenu((*reply)["items"]);
}

std::optional<bool> InputMethodClient::chooseMenuItem(const std::string& action) {
  // The same message type as in menu(); the "action" member turns listing into performing.
  const auto reply = impl_->request(Json{{"type", "menu"}, {"action", action}});
  if (!reply) return std::nullopt;
  return reply->value("performed", false);
}

// Waits up to the timeout for a first message, then takes what else is already there without
// waiting. True means the connection is still open, not that something arrived.
bool InputMethodClient::pump(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  bool handledAny = false;
  for (;;) {
    if (!impl_->handleLines(std::nullopt, nullptr, &handledAny)) return false;
    bool gotData = false;
    // Once a line has been handled the wait drops to 0. With a timeout of 50 ms and a message
    // after 10 ms, it returns right after that message instead of using the other 40 ms. Half a
    // line does not count, so the wait goes on until the deadline.
    if (!impl_->receive(handledAny ? 0 : millisecondsUntil(deadline), &gotData)) return false;
    if (!gotData) return true;
  }
}

bool InputMethodClient::isConnected() const { return impl_->fd >= 0; }

const std::string& InputMethodClient::serverError() const { return impl_->serverError; }

// Meant for waiting on, not for closing: the client still owns it, and it becomes -1 when the
// connection ends.
int InputMethodClient::fileDescriptor() const { return impl_->fd; }

}  // namespace mivela
