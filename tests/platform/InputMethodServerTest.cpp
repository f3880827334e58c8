/*
 * Runs a real input method server on a Unix socket in a temporary directory and checks it from
 * both ends. Well-behaved clients connect through a test client with a document behind it;
 * misbehaving ones write raw JSON lines to the socket. The fixture's factory makes one recording
 * controller per connection, and those controllers run on the test thread when the main queue is
 * pumped. A client that blocks while the server needs that thread must therefore run elsewhere, or
 * read in small steps between pumps. Key handlers are copied into a controller when it is made, so
 * a test sets its handler before it connects.
 */
#include "mivela/platform/InputMethodServer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "mivela/platform/InputController.h"
#include "mivela/platform/MainQueue.h"
#include "platform/InputMethodTestClient.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using test::InputMethodTestClient;

// A key down without modifiers.
KeyEvent keyDown(std::uint16_t code, std::string characters = {}) {
  return {KeyEvent::Type::keyDown, code, 0, std::move(characters)};
}

// A controller that records its calls and runs the test's key handler.
class ScriptedController final : public InputController {
 public:
  using InputController::InputController;
  // Notes the destroying thread in a shared value, which a test can still read after the
  // controller is gone.
  ~ScriptedController() override { *destroyedOn = std::this_thread::get_id(); }

  // Records the call and then passes it on, so that the base class keeps its own state, such as
  // what isActive reports.
  void activateServer(const Sender& sender) override {
    calls.push_back("activate");
    InputController::activateServer(sender);
  }
  void deactivateServer(const Sender& sender) override {
    calls.push_back("deactivate");
    InputController::deactivateServer(sender);
  }
  void commitComposition(const Sender&) override { calls.push_back("commitComposition"); }
  // Without a handler the key counts as not handled, and the client gets false.
  bool handleEvent(const KeyEvent& event, const Sender& sender) override {
    calls.push_back("key " + std::to_string(event.keyCode));
    return onKey ? onKey(event, *sender) : false;
  }
  bool inputText(const std::string& text, const Sender&) override {
    calls.push_back("inputText " + text);
    return true;
  }
  // The actions capture this controller and record themselves only when performed, so listing the
  // menu leaves no trace in `calls`.
  InputMenu menu() override {
    return {{.title = "Settings", .action = "openSettings", .isSeparator = false, .perform = [this] { calls.push_back("settings"); }},
            InputMenuItem::separator(),
            {.title = "Quit", .action = "quitService", .isSeparator = false, .perform = [this] { calls.push_back("quit"); }}};
  }

  std::vector<std::string> calls;
  std::function<bool(const KeyEvent&, TextInputClient&)> onKey;
  std::shared_ptr<std::thread::id> destroyedOn = std::make_shared<std::thread::id>();
};

// A socket that speaks the raw format, for clients that misbehave.
class RawConnection {
 public:
  // A failed connect is only noted, so that the test can assert on it.
  explicit RawConnection(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds. The address was zeroed, so the path is
    // terminated even if it had to be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL matters because the server closes many of these connections: writing to a closed
  // socket would otherwise raise SIGPIPE and end the test program. The result is ignored, since
  // tests judge by what the server answers. The socket blocks, so large texts need a thread of
  // their own.
  void send(const std::string& bytes) { [[maybe_unused]] auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // Reads what arrives within `timeoutMs`; false once the server closed.
  bool readSome(int timeoutMs) {
    pollfd entry{fd_, POLLIN, 0};
    // Silence also returns true: the result says the connection is still open, not that something
    // was read.
    if (::poll(&entry, 1, timeoutMs) <= 0) return true;
    char chunk[4096];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    // Zero means the server closed in good order and a negative value an error such as a reset;
    // both count as closed.
    if (got <= 0) return false;
    received_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  // Everything the server sends until it closes the connection, or nothing
  // when it stays open past `timeout` (the main queue is pumped meanwhile).
  std::optional<std::string> readUntilClosed(MainQueue& mainQueue, std::chrono::milliseconds timeout = 5s) {
    // Each check waits at most a millisecond for data, so the main queue keeps running tasks in
    // between, including the ones the server may need before it can reply.
    const bool closed = mainQueue.pumpUntil([&] { return !readSome(1); }, timeout);
    if (!closed) return std::nullopt;
    return received_;
  }

  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

class InputMethodServerTest : public ::testing::Test {
 protected:
  InputMethodServerTest() { startServer(); }

  // Also called by tests that need other options. They destroy the running server first, because
  // the new one uses the same name in the same directory.
  void startServer(InputMethodServerOptions options = {}) {
    options.mainQueue = &main_;
    options.runtimeDirectory = dir_.path();
    // A test that left the query time-out at its default gets 300 ms, so that unanswered queries
    // do not slow the suite. An explicitly different value is kept.
    if (options.queryTimeout == InputMethodServerOptions{}.queryTimeout) options.queryTimeout = 300ms;
    server_ = std::make_unique<InputMethodServer>("MivelaIM_Test_Connection", "com.mivela.inputmethod.test",
                                                  [this](const std::shared_ptr<TextInputClient>& client) {
                                                    return makeController(client);
                                                  },
                                                  options);
    ASSERT_EQ(server_->start(), InputMethodServer::StartResult::started);
  }

  // The fixture keeps a strong reference, so a controller outlives its connection and its calls
  // can be read afterwards. A test about its release has to clear the list first.
  std::shared_ptr<InputController> makeController(const std::shared_ptr<TextInputClient>& client) {
    if (refuseControllers_) return nullptr;
    auto controller = std::make_shared<ScriptedController>(client);
    controller->onKey = onKey_;
    controllers_.push_back(controller);
    return controller;
  }

  std::unique_ptr<InputMethodTestClient> connect(std::string bundle, TextInputDocumentOptions options = {},
                                                 InputMethodClientOptions clientOptions = {}) {
    // A document without a bundle identifier takes the one from the connection. A test that wants
    // it empty has to build the client directly.
    if (options.bundleIdentifier.empty()) options.bundleIdentifier = bundle;
    return std::make_unique<InputMethodTestClient>(main_, server_->socketPath(), std::move(bundle), options,
                                                   clientOptions);
  }

  // Controllers are numbered in the order their clients connected; at() throws when there is none
  // with that index.
  ScriptedController& controller(std::size_t index) { return *controllers_.at(index); }

  // The directory and the queue come before the server, so they are still there while it shuts
  // down.
  test::TempDir dir_;
  MainQueue main_;
  std::function<bool(const KeyEvent&, TextInputClient&)> onKey_;
  bool refuseControllers_ = false;
  std::vector<std::shared_ptr<ScriptedController>> controllers_;
  std::unique_ptr<InputMethodServer> server_;
};

TEST_F(InputMethodServerTest, EachClientGetsItsOwnControllerAndItsCommandsGoToItsOwnDocument) {
  // A tiny input method: "n" starts the composition "ni", a space commits "你" and other keys are
  // declined.
  onKey_ = [](const KeyEvent& event, TextInputClient& client) {
    if (event.characters == "n") {
      client.setMarkedText({"ni", {{{0, 2}, MarkedTextAttribute::Underline::single, MarkedTextAttribute::Color::none}}},
                           {2, 0}, TextRange::notFound());
      return true;
    }
    if (event.characters == " ") {
      client.insertText("你", TextRange::notFound());
      return true;
    }
    return false;
  };
  auto editor = connect("org.example.editor");
  auto terminal = connect("org.example.terminal");
  ASSERT_TRUE(editor->connected());
  ASSERT_TRUE(terminal->connected());
  ASSERT_EQ(controllers_.size(), 2u);
  EXPECT_EQ(server_->connectionCount(), 2u);

  EXPECT_TRUE(editor->activate());
  EXPECT_EQ(editor->key(keyDown(45, "n")), true);
  // The marked range is shown as location/length, so 0/2 covers both letters.
  EXPECT_EQ(editor->describe(), "text=\"ni\" caret=2 marked=0/2");
  EXPECT_EQ(editor->key(keyDown(49, " ")), true);
  EXPECT_EQ(editor->key(keyDown(0, "a")), false);
  // The commit replaced the marked "ni" instead of following it, and the caret stands after one
  // UTF-16 unit. The declined "a" left the document alone.
  EXPECT_EQ(editor->describe(), "text=\"你\" caret=1 marked=none");
  EXPECT_TRUE(terminal->deactivate());
  EXPECT_TRUE(terminal->commitComposition());

  // Each controller saw only its own client's calls, in order. The second was deactivated without
  // that touching the first one's active state.
  EXPECT_EQ(controller(0).calls, (std::vector<std::string>{"activate", "key 45", "key 49", "key 0"}));
  EXPECT_TRUE(controller(0).isActive());
  EXPECT_EQ(controller(1).calls, (std::vector<std::string>{"deactivate", "commitComposition"}));
  EXPECT_EQ(terminal->describe(), "text=\"\" caret=0 marked=none");
}

TEST_F(InputMethodServerTest, OnlyRecognizedEventsReachTheController) {
  auto client = connect("org.example.editor");
  // The base controller asks for key downs only.
  EXPECT_EQ(client->key({KeyEvent::Type::flagsChanged, 56, ModifierFlag::shift, {}}), false);
  // The client gets false, as for a declined key, yet the controller was never asked. `calls` is
  // what tells the two apart.
  EXPECT_TRUE(controller(0).calls.empty());
  EXPECT_EQ(client->call([](InputMethodClient* c, TextInputDocument&) { return c->inputText("hi"); }), true);
  EXPECT_EQ(controller(0).calls, std::vector<std::string>{"inputText hi"});
}

struct QueryResults {
  TextRange selected;
  TextRange marked;
  // Starts at -1 because 0 is a real answer, the one a document without text gives.
  std::int64_t length = -1;
  std::optional<std::string> before;
  std::optional<TextRect> rect;
  std::optional<std::string> bundle;
};

TEST_F(InputMethodServerTest, ControllerQueriesAreAnsweredFromTheDocumentOrComeBackEmpty) {
  QueryResults results;
  // All the queries are made from inside a key event, while the client is itself still waiting for
  // the reply to that key.
  onKey_ = [&](const KeyEvent&, TextInputClient& client) {
    results.selected = client.selectedRange();
    results.marked = client.markedRange();
    results.length = client.length();
    // Three units cover the whole text: "h" takes one and the emoji a surrogate pair.
    results.before = client.attributedSubstring({0, 3});
    results.rect = client.lineHeightRectangle(TextRange::kNotFound);
    results.bundle = client.bundleIdentifier();
    return true;
  };
  struct Case {
    const char* name;
    TextInputDocumentOptions options;
    QueryResults expected;
  };
  // "h" and an emoji: three UTF-16 units, the caret at the end.
  const TextRect caretRect{TextInputDocument::kLineX + 3 * TextInputDocument::kCharacterWidth,
                           TextInputDocument::kLineY, 1, TextInputDocument::kLineHeight};
  // An absent answer has its own form for each query: notFound for a range, zero for the length,
  // no value for the text and the bundle. The rectangle is different, since a client that returns
  // zeros has answered and the zeros are passed on.
  const std::vector<Case> cases = {
      {"plain", {.bundleIdentifier = "org.example.editor"},
       {{3, 0}, TextRange::notFound(), 3, "h😀", caretRect, "org.example.editor"}},
      {"no caret", {.bundleIdentifier = "org.example.editor", .reportsCaret = false},
       {TextRange::notFound(), TextRange::notFound(), 3, "h😀", caretRect, "org.example.editor"}},
      {"no text", {.bundleIdentifier = {}, .reportsCaret = true, .providesText = false},
       {{3, 0}, TextRange::notFound(), 0, std::nullopt, caretRect, std::nullopt}},
      {"zero rectangles", {.bundleIdentifier = "x", .reportsCaret = true, .providesText = true, .zeroRectangles = true},
       {{3, 0}, TextRange::notFound(), 3, "h😀", TextRect{}, "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built directly and not through connect(), which would fill in the empty bundle identifier
    // that one of the cases is about.
    InputMethodTestClient client(main_, server_->socketPath(), "org.example.editor", c.options);
    client.call([](InputMethodClient*, TextInputDocument& document) {
      document.typeText("h😀");
      return 0;
    });
    // Cleared so that a query that did not run cannot pass on the values of the case before.
    results = {};
    EXPECT_EQ(client.key(keyDown(4, "h")), true);
    EXPECT_EQ(results.selected, c.expected.selected);
    EXPECT_EQ(results.marked, c.expected.marked);
    EXPECT_EQ(results.length, c.expected.length);
    EXPECT_EQ(results.before, c.expected.before);
    EXPECT_EQ(results.rect, c.expected.rect);
    EXPECT_EQ(results.bundle, c.expected.bundle);
  }
}

TEST_F(InputMethodServerTest, SlowAnswersTimeOutAndTheConnectionKeepsWorking) {
  std::vector<TextRange> seen;
  onKey_ = [&](const KeyEvent&, TextInputClient& client) {
    seen.push_back(client.selectedRange());
    return true;
  };
  // The client answers queries after 600 ms, twice the 300 ms the server waits, but waits 5 s for
  // its own reply. Only the query can time out.
  auto slow = connect("org.example.slow", {}, {.replyTimeout = 5000ms, .answerDelay = 600ms});
  const auto started = std::chrono::steady_clock::now();
  // The key is still handled: the controller got an empty range and went on.
  EXPECT_EQ(slow->key(keyDown(0, "a")), true);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].isNotFound());
  // The late answer is dropped; the next key is answered (slowly) again.
  EXPECT_EQ(slow->key(keyDown(0, "a")), true);
  // By now an answer to an abandoned query has come in, and it must not be taken for a protocol
  // error.
  EXPECT_TRUE(slow->connected());
}

TEST_F(InputMethodServerTest, MalformedOrOversizedMessagesCloseOnlyThatConnection) {
  onKey_ = [](const KeyEvent&, TextInputClient& client) {
    client.insertText("x", TextRange::notFound());
    return true;
  };
  auto good = connect("org.example.good");
  ASSERT_TRUE(good->connected());

  // Takes a connection past its handshake, so that the bytes added to it are what gets refused.
  const std::string hello = "{\"type\":\"hello\",\"id\":1,\"bundleIdentifier\":\"bad\"}\n";
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // 65536 is the first key code that does not fit 16 bits. The two oversized cases carry 71,680
  // letters, one with a newline and one without: the server has to refuse a line by its length so
  // far and may not wait for its end.
  const std::vector<Case> cases = {
      {"not JSON", hello + "this is not json\n", "malformed message"},
      {"not an object", hello + "[1,2,3]\n", "must be a JSON object"},
      {"unknown type", hello + "{\"type\":\"format\",\"id\":2}\n", "unknown message type"},
      {"no id", hello + "{\"type\":\"activate\"}\n", "a numeric"},
      {"key without code", hello + "{\"type\":\"key\",\"id\":2,\"event\":\"keyDown\",\"modifierFlags\":0}\n", "keyCode"},
      {"key code too big",
       hello + "{\"type\":\"key\",\"id\":2,\"event\":\"keyDown\",\"keyCode\":65536,\"modifierFlags\":0}\n", "keyCode"},
      {"invalid UTF-8", hello + "{\"type\":\"inputText\",\"id\":2,\"text\":\"\xff\xfe\"}\n", "malformed message"},
      {"nested too deeply", hello + "{\"type\":\"menu\",\"id\":2,\"x\":" + std::string(20, '[') + std::string(20, ']') + "}\n",
       "nested too deeply"},
      {"request before hello", "{\"type\":\"activate\",\"id\":1}\n", "first message must be hello"},
      {"second hello", hello + hello, "already sent"},
      {"oversized, no newline", hello + "{\"type\":\"inputText\",\"id\":2,\"text\":\"" + std::string(70 * 1024, 'a'),
       "message too large"},
      {"oversized line", hello + "{\"type\":\"inputText\",\"id\":2,\"text\":\"" + std::string(70 * 1024, 'a') + "\"}\n",
       "message too large"},
      {"malformed answer", hello + "{\"type\":\"answer\"}\n", "a numeric"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection raw(server_->socketPath());
    ASSERT_TRUE(raw.connected());
    raw.send(c.bytes);
    // Both the closing and an error text are required, so a client learns why it was cut off.
    const auto received = raw.readUntilClosed(main_);
    ASSERT_TRUE(received.has_value()) << "the connection stayed open";
    EXPECT_NE(received->find("\"type\":\"error\""), std::string::npos) << *received;
    EXPECT_NE(received->find(c.error), std::string::npos) << *received;
    // The well-behaved client is still served.
    EXPECT_EQ(good->key(keyDown(7, "x")), true);
  }
  // Each of the thirteen cases let the good client type one "x", so thirteen are expected, with
  // the caret behind the last.
  EXPECT_EQ(good->describe(), "text=\"" + std::string(cases.size(), 'x') + "\" caret=" + std::to_string(cases.size()) +
                                  " marked=none");
  // Closing is finished asynchronously, so the queue is pumped until the count settles.
  main_.pumpUntil([&] { return server_->connectionCount() == 1; });
  EXPECT_EQ(server_->connectionCount(), 1u);
}

// Lines at and around the longest message a client may send: each gets its
// reply or "message too large", the server sleeps afterwards (no turn spins
// on a line it cannot finish), and the connections' slots are freed, so a
// client still gets in after as many such lines as there are slots.
TEST_F(InputMethodServerTest, LinesAroundTheMessageLimitAreAnsweredOrRefusedAndFreeTheirSlots) {
  onKey_ = nullptr;
  const std::size_t limit = InputMethodServerOptions{}.maxMessageBytes;
  // An inputText request of exactly `size` bytes before its newline.
  const auto requestOfSize = [](std::size_t size) {
    // The filler makes up the difference. The head has 35 bytes and the tail two, so a size of 100
    // means 63 letters, with the newline coming on top.
    const std::string head = "{\"type\":\"inputText\",\"id\":2,\"text\":\"";
    const std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail + "\n";
  };
  struct Case {
    std::size_t size;
    bool answered;
  };
  // The limit itself is still accepted, and one byte more is refused. The last size is far beyond
  // it, so the sender may still be writing when the refusal comes.
  const std::vector<Case> cases = {{limit - 1, true}, {limit, true}, {limit + 1, false}, {1'000'000, false}};
  // As many clients as there are slots, one after the other. Each slot that was not given back
  // would leave one less for those that follow.
  const std::size_t clients = InputMethodServerOptions{}.maxConnections;
  for (std::size_t i = 0; i < clients; ++i) {
    const Case& c = cases[i % cases.size()];
    SCOPED_TRACE("client " + std::to_string(i) + ", a line of " + std::to_string(c.size) + " bytes");
    RawConnection raw(server_->socketPath());
    ASSERT_TRUE(raw.connected());
    raw.send("{\"type\":\"hello\",\"id\":1,\"bundleIdentifier\":\"long\"}\n");
    // Also stops when the connection closes, so a refused hello fails at the next line at once and
    // not at the time-out.
    ASSERT_TRUE(main_.pumpUntil([&] { return !raw.readSome(1) || raw.received().find("\"id\":1") != std::string::npos; }));
    ASSERT_NE(raw.received().find("\"id\":1"), std::string::npos) << raw.received();
    // From a thread of its own: a line larger than the socket's buffers is
    // taken only as the server reads it.
    std::thread sender([&] { raw.send(requestOfSize(c.size)); });
    if (c.answered) {
      EXPECT_TRUE(main_.pumpUntil([&] { return !raw.readSome(1) || raw.received().find("\"id\":2") != std::string::npos; }));
      EXPECT_NE(raw.received().find("\"id\":2"), std::string::npos) << raw.received().substr(0, 200);
      EXPECT_EQ(raw.received().find("error"), std::string::npos) << raw.received().substr(0, 200);
    } else {
      const auto received = raw.readUntilClosed(main_);
      ASSERT_TRUE(received.has_value()) << "the connection stayed open";
      EXPECT_NE(received->find("message too large"), std::string::npos) << received->substr(0, 200);
    }
    // By now the line was read or the connection closed, and either lets a blocked send return.
    // The thread uses `raw`, so it must end before this turn of the loop does.
    sender.join();
    // Once per size is enough, because each of these checks spends 200 ms.
    if (i < cases.size()) {
      // Idle now: the server thread waits instead of turning.
      const auto before = server_->serverTurns();
      main_.pumpUntil([] { return false; }, 200ms);
      // A few wake-ups are allowed; a loop spinning on an unfinished line would take vastly more
      // turns in that time.
      EXPECT_LE(server_->serverTurns() - before, 3u);
    }
  }
  EXPECT_TRUE(main_.pumpUntil([&] { return server_->connectionCount() == 0; }));
  auto late = connect("org.example.late");
  EXPECT_TRUE(late->connected());
  EXPECT_TRUE(late->activate());
}

// A client that sends keys but never reads its replies does not hold the
// main thread: another client is served at once, and the reader-less one is
// ended once its unread output passes the bound.
TEST_F(InputMethodServerTest, AClientThatDoesNotReadNeverHoldsTheMainThread) {
  // With ten minutes for a write, the write time-out cannot be what ends the silent reader within
  // this test, so the bound on unread output has to.
  server_.reset();
  startServer({.writeTimeout = std::chrono::minutes(10)});
  onKey_ = [](const KeyEvent& event, TextInputClient& client) {
    // A "w" makes the server send 64 KiB of text, and other keys are typed as they are. A few
    // bytes from the client thus cause a large output.
    client.insertText(event.characters == "w" ? std::string(64 * 1024, 'w') : event.characters, TextRange::notFound());
    return true;
  };
  auto good = connect("org.example.good");
  ASSERT_TRUE(good->connected());
  RawConnection deaf(server_->socketPath());
  ASSERT_TRUE(deaf.connected());
  std::string keys = "{\"type\":\"hello\",\"id\":1,\"bundleIdentifier\":\"deaf\"}\n";
  // Ids 2 to 129, which is 128 keys after the hello took id 1.
  for (int id = 2; id < 130; ++id) {
    keys += "{\"type\":\"key\",\"id\":" + std::to_string(id) +
            ",\"event\":\"keyDown\",\"keyCode\":13,\"characters\":\"w\",\"modifierFlags\":0}\n";
  }
  deaf.send(keys);
  // 128 replies of 64 KiB each: far more than the socket holds.
  EXPECT_TRUE(main_.pumpUntil([&] { return server_->connectionCount() == 1; }, 20s))
      << "the client that does not read was not ended";
  // The good client shares the main thread with the other one's handlers, so an answer here shows
  // that none of them is stuck writing.
  EXPECT_EQ(good->key(keyDown(0, "x")), true);
  EXPECT_EQ(good->describe(), "text=\"x\" caret=1 marked=none");
}

// A client that floods its socket with blank lines is read a piece per turn
// between the others: the well-behaved client's keys are answered while the
// flood is still being read, and the flooding client is not cut off.
TEST_F(InputMethodServerTest, AFloodOfBlankLinesDoesNotHoldBackAnotherClient) {
  onKey_ = [](const KeyEvent& event, TextInputClient& client) {
    client.insertText(event.characters, TextRange::notFound());
    return true;
  };
  auto good = connect("org.example.good");
  ASSERT_TRUE(good->connected());

  RawConnection flood(server_->socketPath());
  ASSERT_TRUE(flood.connected());
  flood.send("{\"type\":\"hello\",\"id\":1,\"bundleIdentifier\":\"flood\"}\n");
  std::atomic<bool> sent{false};
  // A thread of its own, because the writes block whenever the socket is full and the main thread
  // is needed for the keys.
  std::thread sender([&] {
    const std::string blanks(256 * 1024, '\n');
    for (int i = 0; i < 8; ++i) flood.send(blanks);  // 2 MiB
    // Sent behind the blank lines, so its reply proves that all of them were read.
    flood.send("{\"type\":\"activate\",\"id\":2}\n");
    sent = true;
  });

  const auto started = std::chrono::steady_clock::now();
  for (const char* letter : {"n", "i", "h", "a", "o"}) EXPECT_EQ(good->key(keyDown(0, letter)), true);
  const auto typed = std::chrono::steady_clock::now() - started;
  std::printf("[blank-line flood] five keys answered in %lld ms while 2 MiB of blank lines came in\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(typed).count()));
  // Generous on purpose: it has to hold on a slow machine and still catch a client that is kept
  // waiting.
  EXPECT_LT(typed, 5s);
  EXPECT_EQ(good->describe(), "text=\"nihao\" caret=5 marked=none");

  // The flood is read to its end and its last request answered.
  EXPECT_TRUE(main_.pumpUntil([&] {
    // Reading here as well keeps the replies flowing while the queue is pumped.
    flood.readSome(1);
    return sent.load() && flood.received().find("\"id\":2") != std::string::npos;
  }, 30s));
  sender.join();
  EXPECT_EQ(flood.received().find("error"), std::string::npos) << flood.received();
  // The good client and the flooding one are both still connected.
  EXPECT_EQ(server_->connectionCount(), 2u);
}

TEST_F(InputMethodServerTest, AConnectionWithoutHelloIsClosedAtItsDeadline) {
  server_.reset();
  startServer({.helloTimeout = 200ms});
  auto good = connect("org.example.good");
  ASSERT_TRUE(good->connected());
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Blank lines are traffic but no hello, so they must not put off the deadline.
  for (const Case& c : {Case{"silent", ""}, Case{"blank lines only", std::string(1000, '\n')}}) {
    SCOPED_TRACE(c.name);
    RawConnection raw(server_->socketPath());
    ASSERT_TRUE(raw.connected());
    raw.send(c.bytes);
    const auto received = raw.readUntilClosed(main_, 5s);
    ASSERT_TRUE(received.has_value()) << "the connection stayed open";
    EXPECT_NE(received->find("no hello in time"), std::string::npos) << *received;
  }
  // The client that said hello stays, past the deadline too.
  EXPECT_TRUE(good->connected());
  // Both raw connections have run out their 200 ms by now, so the good client, older than either,
  // is past the deadline too.
  EXPECT_EQ(server_->connectionCount(), 1u);
}

TEST_F(InputMethodServerTest, AMalformedAnswerToAQueryClosesThatConnection) {
  // Asking for the selection sends the peer a query and makes the handler wait for its answer.
  onKey_ = [](const KeyEvent&, TextInputClient& client) { return !client.selectedRange().isNotFound(); };
  RawConnection raw(server_->socketPath());
  std::atomic<bool> closed{false};
  // The peer answers from its own thread while this one runs the controller.
  std::thread peer([&] {
    raw.send("{\"type\":\"hello\",\"id\":1}\n"
             "{\"type\":\"key\",\"id\":2,\"event\":\"keyDown\",\"keyCode\":0,\"modifierFlags\":0}\n");
    // Waits until the query has arrived, so the answer below meets one that is pending.
    while (raw.received().find("\"query\"") == std::string::npos && raw.readSome(50)) {
    }
    // The message is well formed JSON with a valid id; only the range has the wrong type. The
    // error must therefore come from reading the answer for this query, which its text names.
    raw.send("{\"type\":\"answer\",\"id\":1,\"range\":\"the caret\"}\n");
    // Collects what the server still sends until it closes, for at most 100 times 50 ms.
    for (int i = 0; i < 100 && raw.readSome(50); ++i) {
    }
    closed = true;
  });
  // The controller runs on this thread, so the queue has to be pumped for the query to be sent at
  // all.
  main_.pumpUntil([&] { return closed.load(); }, 10s);
  // The peer filled the received text, so it has to end before this thread reads it.
  peer.join();
  EXPECT_NE(raw.received().find("malformed answer to selectedRange"), std::string::npos) << raw.received();
}

TEST_F(InputMethodServerTest, ClientsOfAnotherUserAreRefused) {
  server_.reset();
  // Allowing only some other user id makes this process the stranger, so no second account is
  // needed.
  startServer({.allowedUid = ::geteuid() + 1});
  auto client = connect("org.example.editor");
  EXPECT_FALSE(client->connected());
  EXPECT_EQ(client->connectError(), "not a client of this user");
  // The refusal comes before the factory is asked, so no controller was made.
  EXPECT_TRUE(controllers_.empty());
}

TEST_F(InputMethodServerTest, AControllerFactoryThatRefusesEndsTheConnectionWithAnError) {
  refuseControllers_ = true;
  auto client = connect("org.example.editor");
  EXPECT_FALSE(client->connected());
  // The client is told the reason and does not just see the connection close.
  EXPECT_EQ(client->connectError(), "no input controller for this client");
}

TEST_F(InputMethodServerTest, TheSocketIsPrivateAndItsNameBelongsToOneLiveServer) {
  struct stat info {};
  ASSERT_EQ(::stat(server_->socketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // Only the owner may read or write the socket.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(server_->socketPath(), dir_.path() / "MivelaIM_Test_Connection");

  // Same name, same directory. The factory may be null here and below because these servers fail
  // to start and never get a client.
  InputMethodServer rival("MivelaIM_Test_Connection", "x", nullptr, {.mainQueue = &main_, .runtimeDirectory = dir_.path()});
  EXPECT_EQ(rival.start(), InputMethodServer::StartResult::nameInUse);
  auto client = connect("org.example.editor");
  EXPECT_TRUE(client->connected()) << "the rival must not take the socket away";

  // The name becomes a file name in the runtime directory, and this one would lead out of it.
  InputMethodServer invalid("../escape", "x", nullptr, {.mainQueue = &main_, .runtimeDirectory = dir_.path()});
  EXPECT_EQ(invalid.start(), InputMethodServer::StartResult::invalidName);
}

TEST_F(InputMethodServerTest, ASocketLeftByADeadServerIsReplacedButOtherFilesAreNot) {
  server_.reset();
  // A socket nobody listens on, as a crashed server leaves it.
  const auto stale = dir_.path() / "MivelaIM_Test_Connection";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
  // Binding creates the socket file, and closing the descriptor does not remove it. What stays
  // behind is a path that refuses connections, unlike that of a live server.
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  startServer();
  EXPECT_TRUE(connect("org.example.editor")->connected());

  const auto occupied = dir_.path() / "Occupied";
  // The temporary stream is flushed and closed at the end of this statement, so the text is on
  // disk before the server looks.
  std::ofstream(occupied) << "not a socket";
  InputMethodServer blocked("Occupied", "x", nullptr, {.mainQueue = &main_, .runtimeDirectory = dir_.path()});
  EXPECT_EQ(blocked.start(), InputMethodServer::StartResult::nameInUse);
  std::ifstream kept(occupied);
  // Refusing the name is not enough; the file must also have kept its contents.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a socket");
}

TEST_F(InputMethodServerTest, AClientThatLeavesReleasesItsControllerOnTheMainThread) {
  auto client = connect("org.example.editor");
  ASSERT_EQ(controllers_.size(), 1u);
  // A weak reference watches the controller without keeping it alive, and the shared thread id is
  // taken along because it must outlast it.
  std::weak_ptr<ScriptedController> controller = controllers_[0];
  const auto destroyedOn = controllers_[0]->destroyedOn;
  // Drops the fixture's own reference, so that from here on only the server's side holds the
  // controller.
  controllers_.clear();
  EXPECT_NE(controller.lock()->client(), nullptr);
  client.reset();
  // The server notices the disconnect on its own, but the release waits for the main queue, hence
  // the pumping.
  EXPECT_TRUE(main_.pumpUntil([&] { return controller.expired(); }));
  EXPECT_EQ(*destroyedOn, std::this_thread::get_id());
  EXPECT_EQ(server_->connectionCount(), 0u);
}

TEST_F(InputMethodServerTest, TheMenuListsTheControllersItemsAndPerformsTheChosenOne) {
  auto client = connect("org.example.editor");
  const auto menu = client->call([](InputMethodClient* c, TextInputDocument&) { return c->menu(); });
  ASSERT_TRUE(menu.has_value());
  ASSERT_EQ(menu->size(), 3u);
  EXPECT_EQ((*menu)[0].title, "Settings");
  EXPECT_EQ((*menu)[0].action, "openSettings");
  EXPECT_TRUE((*menu)[1].isSeparator);
  EXPECT_EQ((*menu)[2].action, "quitService");

  // An item is chosen by its action, not by its title or position. An action the menu does not
  // offer gives false and performs nothing.
  EXPECT_EQ(client->call([](InputMethodClient* c, TextInputDocument&) { return c->chooseMenuItem("quitService"); }), true);
  EXPECT_EQ(client->call([](InputMethodClient* c, TextInputDocument&) { return c->chooseMenuItem("format disk"); }), false);
  // Only the chosen item left a record, so neither listing the menu nor the unknown action ran
  // anything.
  EXPECT_EQ(controller(0).calls, std::vector<std::string>{"quit"});
}

}  // namespace
}  // namespace mivela
