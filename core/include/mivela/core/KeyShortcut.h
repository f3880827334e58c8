#pragma once
// One configurable keyboard shortcut: a virtual key code of the ANSI layout,
// the key-event modifier flags and the text shown for it. The settings model
// stores each as JSON ("keyCode", "modifiers", "displayName"); the recorders
// name new ones with makeDisplayName. A plain value; any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"

namespace mivela {

struct KeyShortcut {
  // Modifier bits of a key event; recorded shortcuts hold only these four.
  static constexpr std::uint64_t kShift = 0x20000;
  static constexpr std::uint64_t kControl = 0x40000;
  static constexpr std::uint64_t kOption = 0x80000;
  static constexpr std::uint64_t kCommand = 0x100000;

  std::uint16_t keyCode = 0;
  std::uint64_t modifiers = 0;
  std::string displayName = {};

  // The defaults of the five shortcut settings (display parts joined by " + ").
  static KeyShortcut defaultTranslation();    // option + grave accent (50)
  static KeyShortcut defaultTabToggle();      // Tab (48), "TAB"
  static KeyShortcut defaultAIPolish();       // control + grave accent
  static KeyShortcut defaultVoiceOptimize();  // control + shift + grave accent
  static KeyShortcut defaultVoiceInput();     // option + Space (49)

  // The symbols of the set modifier bits in the order control, option, shift,
  // command (other bits ignored), then one blank when there was any, then
  // keyName(keyCode) in upper case: "⌥ `", "⌃⇧ K", "TAB".
  static std::string makeDisplayName(std::uint16_t keyCode, std::uint64_t modifierFlags);
  // "Tab", "Space", "Return", "Esc", punctuation, upper-case letters, else
  // "Key(<code>)".
  static std::string keyName(std::uint16_t keyCode);

  // All three keys are required; "keyCode" must be a whole number in 0...65535
  // and "modifiers" one in 0...2^64-1; other keys are ignored.
  static JSONResult<KeyShortcut> decode(std::string_view json);
  // Compact JSON; fails only for a display name that is not valid UTF-8.
  JSONResult<std::string> encode() const;

  // Equal when all three fields are, the display name included.
  friend bool operator==(const KeyShortcut&, const KeyShortcut&) = default;
};

}  // namespace mivela
