/*
 * Turns Qt key presses into key events with ANSI keyboard codes and modifier flags. A press is
 * checked first for being a bare modifier, which gives nothing, then matched as a named key, then
 * as a printable ASCII character looked up in AnsiKeyboard. A key that none of these steps can
 * place gives an empty result.
 */
#include "mivela/app/shortcuts/KeyCodes.h"

#include <string_view>
#include <utility>

#include "mivela/platform/AnsiKeyboard.h"

namespace mivela {
namespace {

constexpr std::pair<int, std::string_view> kNamedKeys[] = {
    {Qt::Key_Return, "return"},     {Qt::Key_Enter, "enter"},   {Qt::Key_Tab, "tab"},
    {Qt::Key_Backtab, "tab"},       {Qt::Key_Backspace, "backspace"}, {Qt::Key_Escape, "escape"},
    {Qt::Key_Delete, "delete"},     {Qt::Key_Left, "left"},     {Qt::Key_Right, "right"},
    {Qt::Key_Up, "up"},             {Qt::Key_Down, "down"},     {Qt::Key_PageUp, "pageup"},
    {Qt::Key_PageDown, "pagedown"}, {Qt::Key_Home, "home"},     {Qt::Key_End, "end"},
    {Qt::Key_F1, "f1"},
};

constexpr int kModifierKeys[] = {
    Qt::Key_Shift,   Qt::Key_Control, Qt::Key_Meta,    Qt::Key_Alt,         Qt::Key_AltGr,
    Qt::Key_Super_L, Qt::Key_Super_R, Qt::Key_Hyper_L, Qt::Key_Hyper_R,     Qt::Key_CapsLock,
    Qt::Key_NumLock, Qt::Key_ScrollLock, Qt::Key_Mode_switch,
};

}  // namespace

// Qt's keypad and group-switch modifiers have no counterpart here and are dropped.
std::uint64_t KeyCodes::modifierFlags(Qt::KeyboardModifiers modifiers) {
  std::uint64_t flags = 0;
  if (modifiers & Qt::ShiftModifier) flags |= ModifierFlag::shift;
  if (modifiers & Qt::ControlModifier) flags |= ModifierFlag::control;
  if (modifiers & Qt::AltModifier) flags |= ModifierFlag::option;
  if (modifiers & Qt::MetaModifier) flags |= ModifierFlag::command;
  return flags;
}

bool KeyCodes::isModifierKey(int key) {
  for (const int modifier : kModifierKeys) {
    if (modifier == key) return true;
  }
  return false;
}

std::optional<KeyEvent> KeyCodes::keyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (isModifierKey(key)) return std::nullopt;
  std::uint64_t flags = modifierFlags(modifiers);
  for (const auto& [named, name] : kNamedKeys) {
    if (named != key) continue;
    const auto code = AnsiKeyboard::keyCodeNamed(name);
    if (!code) return std::nullopt;
    // Backtab shares the name "tab", so Shift must be in the flags to tell it from a plain Tab,
    // even if the modifiers lack it.
    if (key == Qt::Key_Backtab) flags |= ModifierFlag::shift;
    return KeyEvent{KeyEvent::Type::keyDown, *code, flags, {}};
  }
  // Space (0x20) to tilde (0x7e); larger Qt codes could lose bits in the cast to char below.
  if (key < 0x20 || key > 0x7e) return std::nullopt;
  // Qt names letters by their capitals, whatever Shift and Caps Lock do.
  const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
  // Setting bit 0x20 lowers a capital: Key_A is 0x41 and becomes 0x61, 'a'.
  const char character = static_cast<char>(letter ? key | 0x20 : key);
  auto event = AnsiKeyboard::keyDownFor(character);
  if (!event) return std::nullopt;
  // A symbol names its key and its Shift, whatever it took to type it.
  if (!letter) flags = (flags & ~ModifierFlag::shift) | (event->modifierFlags & ModifierFlag::shift);
  event->modifierFlags = flags;
  return event;
}

}  // namespace mivela
