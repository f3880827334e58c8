/*
 * Checks how a 16-bit key code turns into a Representative, a value made of a kind plus, for some
 * kinds, a payload such as a letter, digit, direction or PunctuationKey. Named cases pin single
 * codes first, then a sweep over the keypad range and a census of codes 0 to 126 catch entries
 * that the cases miss. The last test covers equality and hashing, which the unordered_set there
 * relies on to merge equal values. The tests share no state, so they can run in any order.
 */
#include "mivela/ime/Representative.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace mivela {
namespace {

using Kind = Representative::Kind;

TEST(Representative, DecodesTheEdgeCodesOfTheTable) {
  struct Case {
    std::uint16_t code;
    Representative expected;
  };
  // The four strings are the plain character, the shifted one, then the Chinese counterpart of
  // each.
  const PunctuationKey comma{",", "<", "\uFF0C", "\u300A"};
  const std::vector<Case> cases = {
      {0, Representative::alphabet("a")},
      {6, Representative::alphabet("z")},
      {46, Representative::alphabet("m")},
      {10, Representative::of(Kind::other)},  // the ISO section key
      {52, Representative::of(Kind::other)},
      {18, Representative::number(1)},
      {22, Representative::number(6)},  // the top row's codes are out of numeric order
      {23, Representative::number(5)},
      {29, Representative::number(0)},
      {43, Representative::punctuation(comma)},
      {27, Representative::punctuation({"-", "_", "\uFF0D", "\u2014\u2014"})},
      {39, Representative::punctuation({"'", "\"", "\u2018", "\u201C"})},
      {36, Representative::of(Kind::returnKey)},
      {76, Representative::of(Kind::returnKey)},  // keypad enter
      {48, Representative::of(Kind::tab)},
      {49, Representative::of(Kind::space)},
      {51, Representative::of(Kind::backspace)},
      {53, Representative::of(Kind::escape)},
      {116, Representative::of(Kind::previousPage)},
      {117, Representative::of(Kind::forwardDelete)},
      {121, Representative::of(Kind::nextPage)},
      {115, Representative::of(Kind::other)},  // home
      {119, Representative::of(Kind::other)},  // end
      {122, Representative::of(Kind::other)},  // F1
      {56, Representative::of(Kind::other)},   // shift
      {123, Representative::arrow(Direction::left)},
      {124, Representative::arrow(Direction::right)},
      {125, Representative::arrow(Direction::down)},
      {126, Representative::arrow(Direction::up)},
      {127, Representative::of(Kind::other)},
      {200, Representative::of(Kind::other)},
      {65535, Representative::of(Kind::other)},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the trace tells which code failed.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Representative(c.code), c.expected);
  }
}

TEST(Representative, KeypadKeysOtherThanEnterAreNotMapped) {
  for (std::uint16_t code = 65; code <= 92; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Representative(code).kind(), code == 76 ? Kind::returnKey : Kind::other);
  }
}

TEST(Representative, TheTableCoversEachKindAsFixedAndNeverProducesTheUnusedOnes) {
  std::map<Kind, int> counts;
  // operator[] starts a missing kind at zero, so a kind that no code yields reads as 0 below.
  for (int code = 0; code <= 126; ++code) ++counts[Representative(static_cast<std::uint16_t>(code)).kind()];
  EXPECT_EQ(counts[Kind::alphabet], 26);
  EXPECT_EQ(counts[Kind::number], 10);
  EXPECT_EQ(counts[Kind::punctuation], 11);
  EXPECT_EQ(counts[Kind::arrow], 4);
  EXPECT_EQ(counts[Kind::returnKey], 2);
  // Counts can't be negative, so a zero sum means that each of the three is zero.
  EXPECT_EQ(counts[Kind::separator] + counts[Kind::keypadNumber] + counts[Kind::clear], 0);
  // The final 7 stands for the kinds with one code each: tab, space, backspace, escape, forward
  // delete and the two paging keys. That leaves 67 codes for other; mapping a new key lowers it.
  EXPECT_EQ(counts[Kind::other], 127 - 26 - 10 - 11 - 4 - 2 - 7);
}

TEST(Representative, EqualValuesHashEquallyAndPayloadsTellKeysApart) {
  const std::hash<Representative> hash;
  EXPECT_EQ(Representative(43), Representative(43));
  EXPECT_EQ(hash(Representative(43)), hash(Representative(43)));
  EXPECT_NE(Representative(43), Representative(47));
  // Same digit, different kind: the payload alone must not decide equality.
  EXPECT_NE(Representative::number(1), Representative::keypadNumber(1));
  EXPECT_NE(Representative::alphabet("a"), Representative::alphabet("b"));
  EXPECT_EQ(std::hash<PunctuationKey>{}(Representative(47).punctuationKey()),
            std::hash<PunctuationKey>{}(PunctuationKey{".", ">", "\u3002", "\u300B"}));

  std::unordered_set<Representative> keys;
  // The 301 codes shrink to 60 values: 36 and 76 merge into one return key, and all unmapped
  // codes, including those above 126, into one other.
  for (int code = 0; code <= 300; ++code) keys.insert(Representative(static_cast<std::uint16_t>(code)));
  // 26 letters, 10 digits, 11 punctuation keys, 4 arrows, 8 control kinds and other.
  EXPECT_EQ(keys.size(), 26u + 10u + 11u + 4u + 8u + 1u);
}

}  // namespace
}  // namespace mivela
