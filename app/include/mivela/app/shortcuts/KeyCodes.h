#pragma once
// A Qt key press as the input method sees the same key: the virtual key
// code of the ANSI layout and the modifier flags (Ctrl is Control, Alt is
// Option, Super is Command). Printable characters go through AnsiKeyboard,
// a shifted symbol onto its key with Shift; the named keys through their
// names. Pure functions; any thread.

#include <QKeyEvent>

#include <optional>

#include "mivela/platform/KeyEvent.h"

namespace mivela {

class KeyCodes {
 public:
  // The key-down of `key` (a Qt::Key) with `modifiers`; nothing for a key
  // the input method has no code for and for a modifier key alone.
  static std::optional<KeyEvent> keyDown(int key, Qt::KeyboardModifiers modifiers);
  static std::optional<KeyEvent> keyDown(const QKeyEvent& event) { return keyDown(event.key(), event.modifiers()); }

  // Shift, Control, Alt, Super, Meta, AltGr, Caps Lock and the other lock
  // keys: pressed alone they make no shortcut.
  static bool isModifierKey(int key);

  // The flags of `modifiers`.
  static std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers);
};

}  // namespace mivela
