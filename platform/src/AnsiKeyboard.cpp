/*
 * Finds a key of the US layout from a character or from a name by searching two fixed tables in
 * order. The character lookup builds a whole key-down event, shift included, while the name lookup
 * gives only a key code. Both answer nothing when their table has no match, and neither keeps any
 * state.
 */
#include "mivela/platform/AnsiKeyboard.h"

#include <array>
#include <string>
#include <utility>

namespace mivela {
namespace {

struct Key {
  char plain;
  char shifted;
  std::uint16_t code;
};

// The character keys of the US layout with their virtual key codes.
constexpr std::array<Key, 48> kKeys = {{
    {'a', 'A', 0},   {'s', 'S', 1},   {'d', 'D', 2},   {'f', 'F', 3},   {'h', 'H', 4},   {'g', 'G', 5},
    {'z', 'Z', 6},   {'x', 'X', 7},   {'c', 'C', 8},   {'v', 'V', 9},   {'b', 'B', 11},  {'q', 'Q', 12},
    {'w', 'W', 13},  {'e', 'E', 14},  {'r', 'R', 15},  {'y', 'Y', 16},  {'t', 'T', 17},  {'1', '!', 18},
    {'2', '@', 19},  {'3', '#', 20},  {'4', '$', 21},  {'6', '^', 22},  {'5', '%', 23},  {'=', '+', 24},
    {'9', '(', 25},  {'7', '&', 26},  {'-', '_', 27},  {'8', '*', 28},  {'0', ')', 29},  {']', '}', 30},
    {'o', 'O', 31},  {'u', 'U', 32},  {'[', '{', 33},  {'i', 'I', 34},  {'p', 'P', 35},  {'l', 'L', 37},
    {'j', 'J', 38},  {'\'', '"', 39}, {'k', 'K', 40},  {';', ':', 41},  {'\\', '|', 42}, {',', '<', 43},
    {'/', '?', 44},  {'n', 'N', 45},  {'m', 'M', 46},  {'.', '>', 47},  {' ', ' ', 49},  {'`', '~', 50},
}};

// The space bar has a row here and one in kKeys, both with code 49, so a change to one must be
// made in the other.
constexpr std::pair<std::string_view, std::uint16_t> kNamedKeys[] = {
    {"return", 36},   {"tab", 48},       {"space", 49},    {"backspace", 51}, {"escape", 53},
    {"command", 55},  {"shift", 56},     {"capslock", 57}, {"option", 58},    {"control", 59},
    {"rightshift", 60}, {"enter", 76},   {"f1", 122},      {"home", 115},     {"pageup", 116},
    {"delete", 117},  {"end", 119},      {"pagedown", 121}, {"left", 123},    {"right", 124},
    {"down", 125},    {"up", 126},       {"section", 10},
};

}  // namespace

std::optional<KeyEvent> AnsiKeyboard::keyDownFor(char character) {
  for (const Key& key : kKeys) {
    if (key.plain == character || key.shifted == character) {
      // Comparing with the plain character leaves the space bar, whose two characters are equal,
      // without shift. For '%' the row of '5' matches: code 23 with shift.
      const bool shift = key.plain != character;
      return KeyEvent{KeyEvent::Type::keyDown, key.code, shift ? ModifierFlag::shift : 0, std::string(1, character)};
    }
  }
  return std::nullopt;
}

// The whole name must match, letter case included: "return" gives 36, "Return" nothing.
std::optional<std::uint16_t> AnsiKeyboard::keyCodeNamed(std::string_view name) {
  for (const auto& [keyName, code] : kNamedKeys) {
    if (keyName == name) return code;
  }
  return std::nullopt;
}

}  // namespace mivela
