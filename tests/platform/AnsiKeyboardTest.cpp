/*
 * Checks that AnsiKeyboard turns a character into a key-down event with the right key code and
 * shift flag, and that key names resolve to codes. Hand-picked pairs fix exact values, and a sweep
 * over printable ASCII looks for gaps and clashes.
 */
#include "mivela/platform/AnsiKeyboard.h"

#include <gtest/gtest.h>

#include <set>

namespace mivela {
namespace {

TEST(AnsiKeyboard, MapsCharactersToTheirKeysWithShiftWhereTheLayoutNeedsIt) {
  struct Case {
    char character;
    std::uint16_t code;
    bool shift;
  };
  // Characters on the same key share its code and differ in shift alone: '5' and '%' are both 23.
  const std::vector<Case> cases = {
      {'a', 0, false}, {'A', 0, true},  {'m', 46, false}, {'5', 23, false}, {'6', 22, false}, {'%', 23, true},
      {'0', 29, false}, {')', 29, true}, {',', 43, false}, {'<', 43, true},  {'\'', 39, false}, {'"', 39, true},
      {'`', 50, false}, {'~', 50, true}, {' ', 49, false}, {';', 41, false}, {':', 41, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.character));
    const auto event = AnsiKeyboard::keyDownFor(c.character);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->type, KeyEvent::Type::keyDown);
    EXPECT_EQ(event->keyCode, c.code);
    EXPECT_EQ(event->modifierFlags, c.shift ? ModifierFlag::shift : 0u);
    EXPECT_EQ(event->characters, std::string(1, c.character));
  }
  EXPECT_FALSE(AnsiKeyboard::keyDownFor('\t').has_value());
  EXPECT_FALSE(AnsiKeyboard::keyDownFor('\x7f').has_value());
}

TEST(AnsiKeyboard, EveryPrintableCharacterHasAKeyAndNoTwoShareOne) {
  // The flags belong to the key of the set, since by code alone 'a' and 'A' would look like a
  // clash.
  std::set<std::pair<std::uint16_t, std::uint64_t>> used;
  for (char c = ' '; c <= '~'; ++c) {
    const auto event = AnsiKeyboard::keyDownFor(c);
    ASSERT_TRUE(event.has_value()) << c;
    if (c != ' ') {
      EXPECT_TRUE(used.insert({event->keyCode, event->modifierFlags}).second) << c;
    }
  }
  EXPECT_EQ(AnsiKeyboard::keyCodeNamed("enter"), 76);
  EXPECT_EQ(AnsiKeyboard::keyCodeNamed("pagedown"), 121);
  EXPECT_EQ(AnsiKeyboard::keyCodeNamed("hyper"), std::nullopt);
}

}  // namespace
}  // namespace mivela
