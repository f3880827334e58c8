/*
 * Offers each key or text to the input method first and lets the document act on it when the
 * answer is false. An empty optional means that no answer came, and the document is then left as
 * it is. connect must have succeeded before sendKey, sendText or tapShift run, because they use
 * client_ without a null check.
 */
#include "ClientSession.h"

#include "mivela/platform/AnsiKeyboard.h"
#include "mivela/platform/Utf16.h"

namespace mivela::imeclient {
namespace {

constexpr std::uint16_t kShiftKey = 56;

}  // namespace

ClientSession::ClientSession(TextInputDocumentOptions documentOptions, InputMethodClientOptions clientOptions)
    : document_(std::move(documentOptions)), clientOptions_(clientOptions) {}

bool ClientSession::connect(const std::string& socketPath, const std::string& bundleIdentifier, std::string& error) {
  client_ = InputMethodClient::connect(socketPath, bundleIdentifier, document_, clientOptions_, &error);
  return client_ != nullptr;
}

std::optional<bool> ClientSession::sendKey(const KeyEvent& event) {
  const auto handled = client_->handleEvent(event);
  // A key release or a modifier change that was passed on does nothing in the document.
  if (handled == false && event.type == KeyEvent::Type::keyDown) applyLocally(event);
  return handled;
}

std::optional<bool> ClientSession::sendText(const std::string& text) {
  const auto handled = client_->inputText(text);
  if (handled == false) document_.typeText(text);
  return handled;
}

bool ClientSession::tapShift() {
  // True means that both events got a reply, whatever it said; if the press gets none, the release
  // is not sent.
  return sendKey({KeyEvent::Type::flagsChanged, kShiftKey, ModifierFlag::shift, {}}).has_value() &&
         sendKey({KeyEvent::Type::flagsChanged, kShiftKey, 0, {}}).has_value();
}

void ClientSession::applyLocally(const KeyEvent& event) {
  // Shortcuts that were passed on must not end up as typed letters.
  if ((event.modifierFlags & (ModifierFlag::control | ModifierFlag::command)) != 0) return;
  const auto code = [](std::string_view name) { return *AnsiKeyboard::keyCodeNamed(name); };
  const TextRange selection = document_.selection();
  const std::int64_t end = utf16Length(document_.text());
  if (event.keyCode == code("backspace")) {
    document_.deleteBackward();
  } else if (event.keyCode == code("left")) {
    document_.moveCaret(-1);
  } else if (event.keyCode == code("right")) {
    document_.moveCaret(1);
  } else if (event.keyCode == code("home") || event.keyCode == code("up")) {
    // moveCaret takes a distance, not a position: with the caret at 3 in a text of 5 UTF-16 units,
    // home moves by -3 and end by 5 - 3 = 2.
    document_.moveCaret(-selection.location);
  } else if (event.keyCode == code("end") || event.keyCode == code("down")) {
    document_.moveCaret(end - selection.end());
  } else if (!event.characters.empty() && static_cast<unsigned char>(event.characters[0]) >= 0x20 &&
             event.characters != "\x7f") {
    document_.typeText(event.characters);
  }
}

}  // namespace mivela::imeclient
