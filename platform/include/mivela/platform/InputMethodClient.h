#pragma once
// A client application's end of an input-method server connection: sends
// focus changes, key events and menu choices, and meanwhile applies the
// server's text commands to a text document and answers its queries from
// that document. Blocking and single-threaded: use it from one thread, which
// also owns the document while a call runs. Owned by the client program.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "mivela/platform/InputMenu.h"
#include "mivela/platform/KeyEvent.h"

namespace mivela {

class TextInputClient;

struct InputMethodClientOptions {
  // How long a request waits for the server's reply.
  std::chrono::milliseconds replyTimeout{5000};
  // Waited before answering each query, to play a slow client.
  std::chrono::milliseconds answerDelay{0};
  // Longest message line accepted from the server.
  std::size_t maxMessageBytes = 1024 * 1024;
  // Asks the server for the candidate page on show (the document's
  // showCandidatePage), for a client without the input method's panel.
  bool showsCandidates = false;
};

class InputMethodClient {
 public:
  // Connects to the server's socket and introduces the client by bundle
  // identifier; null when there is no server or it refuses, with the reason
  // in `error` when given. `document` must outlive the client.
  static std::unique_ptr<InputMethodClient> connect(const std::filesystem::path& socketPath,
                                                    const std::string& bundleIdentifier, TextInputClient& document,
                                                    InputMethodClientOptions options = {},
                                                    std::string* error = nullptr);
  ~InputMethodClient();
  InputMethodClient(const InputMethodClient&) = delete;
  InputMethodClient& operator=(const InputMethodClient&) = delete;

  // Each request returns once the server has replied (true, or the value),
  // after applying every command the server sent before its reply. False or
  // nothing when the connection ended or the reply did not come in time.
  bool activate();
  bool deactivate();
  bool commitComposition();
  // Whether the input method used the key; when not, the client types it.
  std::optional<bool> handleEvent(const KeyEvent& event);
  std::optional<bool> inputText(const std::string& text);
  // The controller's menu: titles and actions, no handlers.
  std::optional<InputMenu> menu();
  // Performs the menu item with that action; false when the menu has none.
  std::optional<bool> chooseMenuItem(const std::string& action);

  // Applies what the server sends on its own (commands after a query
  // finished), waiting up to `timeout` for the first message and taking the
  // rest that is already there. False once the connection has ended.
  bool pump(std::chrono::milliseconds timeout);

  bool isConnected() const;
  // Why the connection ended: the message of the error the server sent, else
  // what the client saw (the server went away, a broken or malformed
  // message); empty while nothing went wrong.
  const std::string& serverError() const;
  // For poll loops: readable when the server has sent something.
  int fileDescriptor() const;

 private:
  struct Impl;
  explicit InputMethodClient(std::unique_ptr<Impl> impl);

  // The connection with its JSON handling (kept out of this header).
  std::unique_ptr<Impl> impl_;
};

}  // namespace mivela
