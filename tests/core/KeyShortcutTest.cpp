/*
 * Pins down the three parts of a keyboard shortcut: key code, modifier bits and the label shown to
 * the user. Labels come in two forms, the one built by makeDisplayName when a key is recorded and
 * the one the defaults carry, and equality tells them apart. The rest covers the JSON form, which
 * has to give back every field unchanged and refuse input that is incomplete, of the wrong kind or
 * out of range.
 */
#include "mivela/core/KeyShortcut.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mivela {
namespace {

constexpr std::uint64_t kShift = KeyShortcut::kShift;
constexpr std::uint64_t kControl = KeyShortcut::kControl;
constexpr std::uint64_t kOption = KeyShortcut::kOption;
constexpr std::uint64_t kCommand = KeyShortcut::kCommand;
// These two bits lie outside the four modifiers that a label shows; they are here to prove that
// they leave it alone.
constexpr std::uint64_t kCapsLock = 0x10000;
constexpr std::uint64_t kFunction = 0x800000;

TEST(KeyShortcut, DisplayNameListsModifiersInFixedOrderThenTheUpperCaseKey) {
  struct Case {
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    std::string expected;
  };
  const Case cases[] = {
      {50, kOption, "\u2325 `"},
      {50, kShift | kControl, "\u2303\u21E7 `"},
      {50, kCommand | kShift | kOption | kControl, "\u2303\u2325\u21E7\u2318 `"},
      {48, 0, "TAB"},
      {49, kOption, "\u2325 SPACE"},
      {36, 0, "RETURN"},
      {53, 0, "ESC"},
      {40, kCommand, "\u2318 K"},
      {0, 0, "A"},
      {46, 0, "M"},
      {42, 0, "\\"},
      {24, kShift, "\u21E7 ="},
      {18, 0, "KEY(18)"},  // the digit 1
      {10, 0, "KEY(10)"},  // an empty entry of the letter table
      {47, 0, "."},
      {122, 0, "KEY(122)"},
      {50, kOption | kCapsLock | kFunction, "\u2325 `"},  // other bits change nothing
      {65535, 0, "KEY(65535)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyCode);
    EXPECT_EQ(KeyShortcut::makeDisplayName(c.keyCode, c.modifiers), c.expected);
  }
  // keyName keeps mixed case; the upper case seen above is added by makeDisplayName, which turns
  // "Key(10)" into "KEY(10)".
  EXPECT_EQ(KeyShortcut::keyName(10), "Key(10)");
  EXPECT_EQ(KeyShortcut::keyName(49), "Space");
}

TEST(KeyShortcut, DefaultsJoinTheirPartsWithPlusSigns) {
  EXPECT_EQ(KeyShortcut::defaultTranslation(), (KeyShortcut{50, kOption, "\u2325 + `"}));
  EXPECT_EQ(KeyShortcut::defaultTabToggle(), (KeyShortcut{48, 0, "TAB"}));
  EXPECT_EQ(KeyShortcut::defaultAIPolish(), (KeyShortcut{50, kControl, "\u2303 + `"}));
  // The mask is written as a number here, so the value that ends up in stored settings is checked
  // apart from the constants.
  EXPECT_EQ(KeyShortcut::defaultVoiceOptimize(), (KeyShortcut{50, 0x60000, "\u2303 + \u21E7 + `"}));
  EXPECT_EQ(KeyShortcut::defaultVoiceInput(), (KeyShortcut{49, kOption, "\u2325 + Space"}));
  // The recorded form of the same key differs, and so does the value.
  EXPECT_NE(KeyShortcut::defaultTranslation(),
            (KeyShortcut{50, kOption, KeyShortcut::makeDisplayName(50, kOption)}));
}

TEST(KeyShortcut, JsonRoundTrips) {
  // The edges of each field: the largest key code, a 64-bit mask that would lose digits if it
  // passed through a double, a label that needs escaping, and an empty label.
  const KeyShortcut shortcuts[] = {
      KeyShortcut::defaultVoiceOptimize(),
      {44, kCommand, "\u2318 /"},
      {65535, UINT64_MAX, "\"quoted\" \u4e2d"},
      {0, 0, ""},
  };
  for (const auto& shortcut : shortcuts) {
    SCOPED_TRACE(shortcut.displayName);
    auto encoded = shortcut.encode();
    ASSERT_TRUE(encoded) << encoded.error;
    auto decoded = KeyShortcut::decode(*encoded.value);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(*decoded.value, shortcut);
  }
}

TEST(KeyShortcut, DecodingNeedsAllThreeKeysOfTheRightKindAndRange) {
  auto decoded = KeyShortcut::decode(R"({"displayName":"X","extra":[1],"modifiers":0,"keyCode":7.0})");
  ASSERT_TRUE(decoded) << decoded.error;  // key order, other keys and a whole real do not matter
  EXPECT_EQ(*decoded.value, (KeyShortcut{7, 0, "X"}));

  // The first three each lack one key. 65536 is one more than a 16-bit key code holds, and
  // 18446744073709551616 is one more than 64 bits hold, so neither may wrap to 0. Null and quoted
  // numbers don't count as numbers.
  const char* failures[] = {
      R"({"keyCode":50,"modifiers":524288})",
      R"({"keyCode":50,"displayName":"x"})",
      R"({"modifiers":0,"displayName":"x"})",
      R"({"keyCode":65536,"modifiers":0,"displayName":"x"})",
      R"({"keyCode":-1,"modifiers":0,"displayName":"x"})",
      R"({"keyCode":50,"modifiers":-524288,"displayName":"x"})",
      R"({"keyCode":50,"modifiers":18446744073709551616,"displayName":"x"})",
      R"({"keyCode":"50","modifiers":0,"displayName":"x"})",
      R"({"keyCode":50.5,"modifiers":0,"displayName":"x"})",
      R"({"keyCode":50,"modifiers":0,"displayName":7})",
      R"({"keyCode":null,"modifiers":0,"displayName":"x"})",
      R"([50,0,"x"])",
      "not json",
      "",
  };
  for (const char* json : failures) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(KeyShortcut::decode(json));
  }
}

TEST(KeyShortcut, EncodingFailsOnlyForADisplayNameThatIsNotUtf8) {
  // The byte 0xFF can't occur in UTF-8, so this name has no JSON form; the failure comes back as
  // an error text in the result.
  auto encoded = KeyShortcut{50, kOption, "bad \xff name"}.encode();
  EXPECT_FALSE(encoded);
  EXPECT_FALSE(encoded.error.empty());
}

}  // namespace
}  // namespace mivela
