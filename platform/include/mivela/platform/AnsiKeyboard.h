#pragma once
// The US ANSI keyboard as a client of the input method maps its own keys
// onto the platform's key events: which virtual key code (and whether
// Shift) types an ASCII character, and the codes of the named keys. Pure
// functions; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "mivela/platform/KeyEvent.h"

namespace mivela {

class AnsiKeyboard {
 public:
  // The key-down that types `character` (printable ASCII, space included):
  // its key code, Shift for upper-case letters and shifted symbols, and the
  // character. Nothing for other characters.
  static std::optional<KeyEvent> keyDownFor(char character);

  // The key code of a named key: "space", "return", "enter" (keypad),
  // "tab", "backspace", "delete" (forward), "escape", "left", "right",
  // "up", "down", "pageup", "pagedown", "home", "end", "shift",
  // "rightshift", "capslock", "control", "option", "command", "section"
  // (the ISO key), "f1".
  static std::optional<std::uint16_t> keyCodeNamed(std::string_view name);
};

}  // namespace mivela
