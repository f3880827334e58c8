#pragma once
// IBus key events as the controller's key events. IBus hands an engine the
// key's symbol (keyval), its hardware code and the modifier state before
// the event; the controller works on the ANSI virtual key code of the key
// and the modifier flags. The symbol decides which key it was (so the
// user's layout types what it shows); letters take Shift from the state,
// other characters from the symbol itself. Presses and releases of the
// modifier keys become modifier changes; other releases are not the
// controller's. Pure; any thread.

#include <cstdint>
#include <optional>

#include "mivela/platform/KeyEvent.h"

namespace mivela {

struct IBusKeyMapping {
  // A key code that no table maps: the controller reads it as "other".
  static constexpr std::uint16_t kOtherKeyCode = 0xFFFF;

  // The controller's event for an IBus key event; nothing for the release
  // of a key that is not a modifier.
  static std::optional<KeyEvent> keyEvent(std::uint32_t keyval, std::uint32_t keycode, std::uint32_t state);
  // The controller's modifier flags of an IBus modifier state.
  static std::uint64_t modifierFlags(std::uint32_t state);
};

}  // namespace mivela
