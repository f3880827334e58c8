#pragma once
// One keyboard event as the input-method framework hands it to a controller:
// a key going down or a change of the modifier keys, with the platform's
// virtual key code (ANSI layout) and modifier mask. Clients map their own
// keys onto these. A plain value; any thread.

#include <cstdint>
#include <string>

namespace mivela {

// Bits of a key event's modifier mask.
namespace ModifierFlag {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
}  // namespace ModifierFlag

// Bits of the event mask a controller answers from recognizedEvents.
namespace EventMask {
inline constexpr std::uint64_t keyDown = 1u << 10;
inline constexpr std::uint64_t flagsChanged = 1u << 12;
}  // namespace EventMask

struct KeyEvent {
  enum class Type { keyDown, flagsChanged };

  Type type = Type::keyDown;
  std::uint16_t keyCode = 0;
  std::uint64_t modifierFlags = 0;
  // The text the key types with its modifiers; empty for a modifier change.
  std::string characters = {};

  // The bit of EventMask this event belongs to.
  constexpr std::uint64_t maskBit() const {
    return type == Type::keyDown ? EventMask::keyDown : EventMask::flagsChanged;
  }

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace mivela
