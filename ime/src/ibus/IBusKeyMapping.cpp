/*
 * Resolves a key by trying three sources in a fixed order: the modifier table, the named-key
 * table, then the symbol's character looked up on the ANSI keyboard. The first match returns, and
 * a press that none of them knows still yields a keyDown with kOtherKeyCode. The flags start from
 * modifierFlags and are adjusted only for modifier keys and for characters that are not letters.
 */
#include "IBusKeyMapping.h"

#include <ibus.h>

#include <string_view>
#include <utility>

#include "mivela/platform/AnsiKeyboard.h"

namespace mivela {
namespace {

constexpr std::pair<std::uint32_t, std::string_view> kNamedKeys[] = {
    {IBUS_KEY_Return, "return"},     {IBUS_KEY_KP_Enter, "enter"},      {IBUS_KEY_ISO_Enter, "return"},
    {IBUS_KEY_Tab, "tab"},           {IBUS_KEY_ISO_Left_Tab, "tab"},    {IBUS_KEY_BackSpace, "backspace"},
    {IBUS_KEY_Escape, "escape"},     {IBUS_KEY_Delete, "delete"},       {IBUS_KEY_KP_Delete, "delete"},
    {IBUS_KEY_Left, "left"},         {IBUS_KEY_Right, "right"},         {IBUS_KEY_Up, "up"},
    {IBUS_KEY_Down, "down"},         {IBUS_KEY_KP_Left, "left"},        {IBUS_KEY_KP_Right, "right"},
    {IBUS_KEY_KP_Up, "up"},          {IBUS_KEY_KP_Down, "down"},        {IBUS_KEY_Page_Up, "pageup"},
    {IBUS_KEY_Page_Down, "pagedown"}, {IBUS_KEY_KP_Page_Up, "pageup"},  {IBUS_KEY_KP_Page_Down, "pagedown"},
    {IBUS_KEY_Home, "home"},         {IBUS_KEY_End, "end"},             {IBUS_KEY_F1, "f1"},
    {IBUS_KEY_KP_Space, "space"},
};

struct Modifier {
  std::uint32_t keyval;
  std::string_view name;
  std::uint64_t flag;
};

// Left and right keys share one flag; only Shift has a separate name for its right key. Meta
// counts as option here and in modifierFlags, so the two must stay in step.
constexpr Modifier kModifiers[] = {
    {IBUS_KEY_Shift_L, "shift", ModifierFlag::shift},        {IBUS_KEY_Shift_R, "rightshift", ModifierFlag::shift},
    {IBUS_KEY_Control_L, "control", ModifierFlag::control},  {IBUS_KEY_Control_R, "control", ModifierFlag::control},
    {IBUS_KEY_Alt_L, "option", ModifierFlag::option},        {IBUS_KEY_Alt_R, "option", ModifierFlag::option},
    {IBUS_KEY_Meta_L, "option", ModifierFlag::option},       {IBUS_KEY_Meta_R, "option", ModifierFlag::option},
    {IBUS_KEY_Super_L, "command", ModifierFlag::command},    {IBUS_KEY_Super_R, "command", ModifierFlag::command},
    {IBUS_KEY_Caps_Lock, "capslock", ModifierFlag::capsLock},
};

std::uint16_t namedCode(std::string_view name) {
  return AnsiKeyboard::keyCodeNamed(name).value_or(IBusKeyMapping::kOtherKeyCode);
}

std::string utf8(std::uint32_t keyval) {
  const gunichar character = ibus_keyval_to_unicode(keyval);
  // Symbols without a character and control characters give an empty string, so no control byte
  // reaches the event's text.
  if (character == 0 || g_unichar_iscntrl(character)) return {};
  char buffer[8] = {};
  const gint length = g_unichar_to_utf8(character, buffer);
  // g_unichar_to_utf8 writes no terminator, so the returned length bounds the string.
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::uint64_t IBusKeyMapping::modifierFlags(std::uint32_t state) {
  std::uint64_t flags = 0;
  if (state & IBUS_SHIFT_MASK) flags |= ModifierFlag::shift;
  if (state & IBUS_LOCK_MASK) flags |= ModifierFlag::capsLock;
  if (state & IBUS_CONTROL_MASK) flags |= ModifierFlag::control;
  if (state & (IBUS_MOD1_MASK | IBUS_META_MASK)) flags |= ModifierFlag::option;
  if (state & (IBUS_SUPER_MASK | IBUS_MOD4_MASK)) flags |= ModifierFlag::command;
  return flags;
}

std::optional<KeyEvent> IBusKeyMapping::keyEvent(std::uint32_t keyval, std::uint32_t /*keycode*/,
                                                 std::uint32_t state) {
  const bool released = state & IBUS_RELEASE_MASK;
  std::uint64_t flags = modifierFlags(state);

  for (const Modifier& modifier : kModifiers) {
    if (modifier.keyval != keyval) continue;
    // The state is the one before this key: a press adds its modifier, a
    // release takes it away; Caps Lock toggles on its press.
    if (modifier.flag == ModifierFlag::capsLock) {
      if (!released) flags ^= ModifierFlag::capsLock;
    } else if (released) {
      flags &= ~modifier.flag;
    } else {
      flags |= modifier.flag;
    }
    // Press and release both become flagsChanged; the difference lies in the flags.
    return KeyEvent{KeyEvent::Type::flagsChanged, namedCode(modifier.name), flags, {}};
  }
  // Must follow the modifier loop, or the release of a modifier would be dropped too.
  if (released) return std::nullopt;

  for (const auto& [named, name] : kNamedKeys) {
    if (named == keyval) {
      return KeyEvent{KeyEvent::Type::keyDown, namedCode(name), flags, name == "space" ? " " : ""};
    }
  }
  const std::string characters = utf8(keyval);
  // One UTF-8 byte means ASCII; "é" takes two bytes and skips the lookup, as does an empty string.
  if (characters.size() == 1) {
    const char character = characters[0];
    const bool letter = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
    // Setting 0x20 folds 'A' (0x41) to 'a' (0x61), so both cases find the same key; characters
    // keeps the typed case.
    if (auto event = AnsiKeyboard::keyDownFor(letter ? static_cast<char>(character | 0x20) : character)) {
      // Where a layout types '/' with Shift, the state's Shift is replaced by the one the ANSI key
      // needs for '/'.
      if (!letter) {
        // The character names the key and its Shift, whatever the layout
        // needed to type it.
        flags = (flags & ~ModifierFlag::shift) | (event->modifierFlags & ModifierFlag::shift);
      }
      return KeyEvent{KeyEvent::Type::keyDown, event->keyCode, flags, characters};
    }
  }
  // The text is still passed on, so "é" arrives with its character though no key code fits.
  return KeyEvent{KeyEvent::Type::keyDown, kOtherKeyCode, flags, characters};
}

}  // namespace mivela
