// IBus key events as the controller's key events: which key the symbol
// names, where Shift comes from, modifier keys as modifier changes, and
// releases.

#include "IBusKeyMapping.h"

#include <gtest/gtest.h>
#include <ibus.h>

#include "mivela/platform/AnsiKeyboard.h"

namespace mivela {
namespace {

using Type = KeyEvent::Type;
namespace Flag = ModifierFlag;

// Throws for a name the keyboard table does not know, so a misspelt key fails the test instead of
// comparing with a wrong code.
std::uint16_t code(std::string_view name) { return AnsiKeyboard::keyCodeNamed(name).value(); }

TEST(IBusKeyMappingTest, KeysBecomeTheControllersEvents) {
  struct Case {
    const char* what;
    guint keyval;
    // The modifiers as they were before this event, which is how IBus reports them: a press of
    // Shift arrives with 0, its release with the Shift mask still set.
    guint state;
    // Type, key code, modifiers and characters; nullopt where the event is to produce nothing, as
    // for a released letter.
    std::optional<KeyEvent> expected;
  };
  // For printable symbols Shift follows the symbol, not the mask: "!" with no mask gives key 18
  // with Shift, "1" with the Shift mask gives key 18 without it, and "N" under Caps Lock gives key
  // 45 with capsLock alone. Modifier keys report the state after the event: releasing right Shift
  // with Control held leaves just control, and Caps Lock flips the lock bit it arrives with. Super
  // sets two masks yet yields one command flag.
  const Case cases[] = {
      {"a letter", IBUS_KEY_n, 0, KeyEvent{Type::keyDown, 45, 0, "n"}},
      {"Shift and a letter", IBUS_KEY_N, IBUS_SHIFT_MASK, KeyEvent{Type::keyDown, 45, Flag::shift, "N"}},
      {"Caps Lock and a letter: no Shift", IBUS_KEY_N, IBUS_LOCK_MASK, KeyEvent{Type::keyDown, 45, Flag::capsLock, "N"}},
      {"a shifted symbol names its key and Shift", IBUS_KEY_exclam, 0, KeyEvent{Type::keyDown, 18, Flag::shift, "!"}},
      {"a digit with Shift held by the layout", IBUS_KEY_1, IBUS_SHIFT_MASK, KeyEvent{Type::keyDown, 18, 0, "1"}},
      {"space", IBUS_KEY_space, 0, KeyEvent{Type::keyDown, code("space"), 0, " "}},
      {"Return", IBUS_KEY_Return, 0, KeyEvent{Type::keyDown, code("return"), 0, ""}},
      {"keypad Enter", IBUS_KEY_KP_Enter, 0, KeyEvent{Type::keyDown, code("enter"), 0, ""}},
      {"Escape", IBUS_KEY_Escape, 0, KeyEvent{Type::keyDown, code("escape"), 0, ""}},
      {"Backspace", IBUS_KEY_BackSpace, 0, KeyEvent{Type::keyDown, code("backspace"), 0, ""}},
      {"an arrow", IBUS_KEY_Left, 0, KeyEvent{Type::keyDown, code("left"), 0, ""}},
      {"Page Down", IBUS_KEY_Page_Down, 0, KeyEvent{Type::keyDown, code("pagedown"), 0, ""}},
      {"Control and a letter", IBUS_KEY_c, IBUS_CONTROL_MASK, KeyEvent{Type::keyDown, 8, Flag::control, "c"}},
      {"Alt is Option", IBUS_KEY_2, IBUS_MOD1_MASK, KeyEvent{Type::keyDown, 19, Flag::option, "2"}},
      {"Super is Command", IBUS_KEY_v, IBUS_SUPER_MASK | IBUS_MOD4_MASK, KeyEvent{Type::keyDown, 9, Flag::command, "v"}},
      {"a key of no table", IBUS_KEY_F5, 0, KeyEvent{Type::keyDown, IBusKeyMapping::kOtherKeyCode, 0, ""}},
      {"a non-ASCII character", IBUS_KEY_eacute, 0, KeyEvent{Type::keyDown, IBusKeyMapping::kOtherKeyCode, 0, "é"}},
      {"Shift pressed", IBUS_KEY_Shift_L, 0, KeyEvent{Type::flagsChanged, code("shift"), Flag::shift, ""}},
      {"Shift released", IBUS_KEY_Shift_L, IBUS_SHIFT_MASK | IBUS_RELEASE_MASK,
       KeyEvent{Type::flagsChanged, code("shift"), 0, ""}},
      {"right Shift released with Control held", IBUS_KEY_Shift_R,
       IBUS_SHIFT_MASK | IBUS_CONTROL_MASK | IBUS_RELEASE_MASK,
       KeyEvent{Type::flagsChanged, code("rightshift"), Flag::control, ""}},
      {"Caps Lock switched on", IBUS_KEY_Caps_Lock, 0, KeyEvent{Type::flagsChanged, code("capslock"), Flag::capsLock, ""}},
      {"Caps Lock switched off", IBUS_KEY_Caps_Lock, IBUS_LOCK_MASK,
       KeyEvent{Type::flagsChanged, code("capslock"), 0, ""}},
      {"a letter released", IBUS_KEY_n, IBUS_RELEASE_MASK, std::nullopt},
  };
  for (const auto& c : cases) {
    // The hardware key code is passed as 0 throughout, so the expected events have to come from
    // the symbol and the state alone.
    EXPECT_EQ(IBusKeyMapping::keyEvent(c.keyval, 0, c.state), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace mivela
