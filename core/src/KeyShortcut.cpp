/*
 * Builds, names and stores keyboard shortcuts, each a key code, a set of modifier bits and a
 * display name. The defaults spell their names from given parts, while makeDisplayName derives one
 * from the code and the bits. decode and encode carry the stored name through JSON without
 * recomputing it, so a name can differ from what makeDisplayName would give for the same key.
 */
#include "mivela/core/KeyShortcut.h"

#include <array>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "JSONFields.h"

namespace mivela {
namespace {

using json_fields::Json;

constexpr std::string_view kGraveAccent = "`";
constexpr std::string_view kControlSign = "\u2303";
constexpr std::string_view kOptionSign = "\u2325";
constexpr std::string_view kShiftSign = "\u21E7";
constexpr std::string_view kCommandSign = "\u2318";

// Letters by key code 0...46; codes of other keys in that range are empty.
constexpr std::array<std::string_view, 47> kLetters = {
    "A", "S", "D", "F", "H", "G", "Z", "X", "C", "V", "",  "B", "Q", "W", "E", "R", "Y", "T", "", "", "", "",  "", "",
    "",  "",  "",  "",  "",  "",  "",  "O", "U", "",  "I", "P", "",  "L", "J", "",  "K", "",  "", "", "", "N", "M"};

// Joins the parts with " + ", so Option and the grave accent give "⌥ + `", whereas makeDisplayName
// gives "⌥ `" for the same key.
KeyShortcut makeDefault(std::uint16_t keyCode, std::uint64_t modifiers, std::initializer_list<std::string_view> parts) {
  std::string name;
  for (std::string_view part : parts) {
    if (!name.empty()) name += " + ";
    name += part;
  }
  return KeyShortcut{keyCode, modifiers, std::move(name)};
}

// A whole number that fits 64 unsigned bits (a real without a fraction too).
std::uint64_t requiredUnsigned(const Json& object, std::string_view key) {
  const Json* value = json_fields::member(object, key);
  // Tried first because requiredInteger stops at 2^63 - 1, while a set of bits may use the top
  // one. Signed and real numbers fall through: 5.0 gives 5, and -1 is out of range.
  if (value && value->is_number_unsigned()) return value->get<std::uint64_t>();
  const std::int64_t whole = json_fields::requiredInteger(object, key);  // throws when absent or not whole
  if (whole < 0) throw json_fields::JSONFieldError("The value of \"" + std::string(key) + "\" is out of range.");
  return static_cast<std::uint64_t>(whole);
}

}  // namespace

KeyShortcut KeyShortcut::defaultTranslation() { return makeDefault(50, kOption, {kOptionSign, kGraveAccent}); }
KeyShortcut KeyShortcut::defaultTabToggle() { return makeDefault(48, 0, {"TAB"}); }
KeyShortcut KeyShortcut::defaultAIPolish() { return makeDefault(50, kControl, {kControlSign, kGraveAccent}); }
KeyShortcut KeyShortcut::defaultVoiceOptimize() {
  return makeDefault(50, kControl | kShift, {kControlSign, kShiftSign, kGraveAccent});
}
KeyShortcut KeyShortcut::defaultVoiceInput() { return makeDefault(49, kOption, {kOptionSign, "Space"}); }

std::string KeyShortcut::makeDisplayName(std::uint16_t keyCode, std::uint64_t modifierFlags) {
  std::string name;
  // The signs come in the fixed order Control, Option, Shift, Command; other bits are ignored.
  if (modifierFlags & kControl) name += kControlSign;
  if (modifierFlags & kOption) name += kOptionSign;
  if (modifierFlags & kShift) name += kShiftSign;
  if (modifierFlags & kCommand) name += kCommandSign;
  if (!name.empty()) name += ' ';
  // Raises ASCII letters only, so "Tab" becomes "TAB" and the bytes of a multi-byte character
  // would pass unchanged.
  for (char c : keyName(keyCode)) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

std::string KeyShortcut::keyName(std::uint16_t keyCode) {
  switch (keyCode) {
    case 24: return "=";
    case 27: return "-";
    case 30: return "]";
    case 33: return "[";
    case 36: return "Return";
    case 39: return "'";
    case 41: return ";";
    case 42: return "\\";
    case 43: return ",";
    case 44: return "/";
    case 47: return ".";
    case 48: return "Tab";
    case 49: return "Space";
    case 50: return std::string(kGraveAccent);
    case 53: return "Esc";
    default: break;
  }
  // Code 31 gives "O"; code 18 has an empty entry and gives "Key(18)", and 100 lies past the table
  // and gives "Key(100)". The size test must come first to keep the index in bounds.
  if (keyCode < kLetters.size() && !kLetters[keyCode].empty()) return std::string(kLetters[keyCode]);
  return "Key(" + std::to_string(keyCode) + ")";
}

JSONResult<KeyShortcut> KeyShortcut::decode(std::string_view json) {
  return json_fields::decodeObject<KeyShortcut>(json, [](const Json& object) {
    const std::uint64_t keyCode = requiredUnsigned(object, "keyCode");
    // Checked before the narrowing cast, which would turn 65536 into 0, the code of "A".
    if (keyCode > std::numeric_limits<std::uint16_t>::max()) {
      throw json_fields::JSONFieldError("The value of \"keyCode\" is out of range.");
    }
    const std::uint64_t modifiers = requiredUnsigned(object, "modifiers");
    return KeyShortcut{static_cast<std::uint16_t>(keyCode), modifiers,
                       json_fields::requiredString(object, "displayName")};
  });
}

JSONResult<std::string> KeyShortcut::encode() const {
  return json_fields::dump(Json{{"keyCode", keyCode}, {"modifiers", modifiers}, {"displayName", displayName}});
}

}  // namespace mivela
