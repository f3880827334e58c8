#pragma once
// The terminal client's connection with its one-line document, and what a
// text field does with a key that the input method passed on. Used by the
// script runner and the interactive session, on the program's one thread.

#include <memory>
#include <optional>
#include <string>

#include "mivela/platform/InputMethodClient.h"
#include "mivela/platform/KeyEvent.h"
#include "mivela/platform/TextInputDocument.h"

namespace mivela::imeclient {

class ClientSession {
 public:
  ClientSession(TextInputDocumentOptions documentOptions, InputMethodClientOptions clientOptions);

  // Connects and introduces itself; false with the reason in `error`.
  bool connect(const std::string& socketPath, const std::string& bundleIdentifier, std::string& error);

  // Sends the key; when the input method does not use it, the document
  // types it. Nothing when the connection failed.
  std::optional<bool> sendKey(const KeyEvent& event);
  // Sends text typed without a key (such as pasted or non-ASCII text); the
  // document types it when the input method does not use it.
  std::optional<bool> sendText(const std::string& text);
  // Taps Shift alone: down, then up.
  bool tapShift();

  InputMethodClient& client() { return *client_; }
  TextInputDocument& document() { return document_; }
  bool isConnected() const { return client_ && client_->isConnected(); }

 private:
  // What a one-line text field does with a key it receives itself.
  void applyLocally(const KeyEvent& event);

  TextInputDocument document_;
  const InputMethodClientOptions clientOptions_;
  std::unique_ptr<InputMethodClient> client_;
};

}  // namespace mivela::imeclient
