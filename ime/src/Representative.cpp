/*
 * Turns a numeric key code into a tagged value that says which key was pressed, and makes such
 * values hashable. A lookup table, built once from the factory functions, feeds the constructor
 * that takes a code. A factory sets the kind first and then at most one payload field, so the kind
 * tells a reader which payload has meaning. The hash functions at the end follow the same rule and
 * mix in the payload that belongs to the kind.
 */
#include "mivela/ime/Representative.h"

#include <array>
#include <optional>
#include <utility>

namespace mivela {
namespace {

// One past the highest mapped code. The size serves as the bound in the constructor, so mapping a
// higher code means raising it first.
constexpr std::uint16_t kTableSize = 127;  // codes 0 to 126

// The shifted copies of the seed make the result depend on order: combining A then B normally
// gives a different hash from B then A.
void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Slots start empty, and a code that no list names, such as 10, stays empty, which the constructor
// tests for. The writes are not bounds-checked, so a listed code must be below kTableSize. A code
// listed twice would silently keep the later entry.
std::array<std::optional<Representative>, kTableSize> buildTable() {
  std::array<std::optional<Representative>, kTableSize> table;
  const std::pair<std::uint16_t, const char*> letters[] = {
      {0, "a"},  {1, "s"},  {2, "d"},  {3, "f"},  {4, "h"},  {5, "g"},  {6, "z"},  {7, "x"},  {8, "c"},
      {9, "v"},  {11, "b"}, {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"}, {16, "y"}, {17, "t"}, {31, "o"},
      {32, "u"}, {34, "i"}, {35, "p"}, {37, "l"}, {38, "j"}, {40, "k"}, {45, "n"}, {46, "m"},
  };
  for (const auto& [code, letter] : letters) table[code] = Representative::alphabet(letter);

  // The top row's codes are not in numeric order: 22 is 6 and 23 is 5.
  const std::pair<std::uint16_t, int> digits[] = {
      {18, 1}, {19, 2}, {20, 3}, {21, 4}, {22, 6}, {23, 5}, {25, 9}, {26, 7}, {28, 8}, {29, 0},
  };
  for (const auto& [code, digit] : digits) table[code] = Representative::number(digit);

  const std::pair<std::uint16_t, PunctuationKey> punctuation[] = {
      {24, PunctuationKey::equals()},
      {27, PunctuationKey::minus()},
      {30, PunctuationKey::rightBracket()},
      {33, PunctuationKey::leftBracket()},
      {39, PunctuationKey::quote()},
      {41, PunctuationKey::semicolon()},
      {42, {"\\", "|", "\u3001", "\uFF5C"}},
      {43, {",", "<", "\uFF0C", "\u300A"}},
      {44, {"/", "?", "\uFF0F", "\uFF1F"}},
      {47, {".", ">", "\u3002", "\u300B"}},
      {50, {"`", "~", "\u00B7", "\uFF5E"}},
  };
  for (const auto& [code, key] : punctuation) table[code] = Representative::punctuation(key);

  using Kind = Representative::Kind;
  // Codes 36 and 76 both become returnKey, so a caller that looks at the kind cannot tell them
  // apart.
  const std::pair<std::uint16_t, Kind> controls[] = {
      {36, Kind::returnKey},     {48, Kind::tab},           {49, Kind::space},    {51, Kind::backspace},
      {53, Kind::escape},        {76, Kind::returnKey},     {116, Kind::previousPage},
      {117, Kind::forwardDelete}, {121, Kind::nextPage},
  };
  for (const auto& [code, kind] : controls) table[code] = Representative::of(kind);
  table[123] = Representative::arrow(Direction::left);
  table[124] = Representative::arrow(Direction::right);
  table[125] = Representative::arrow(Direction::down);
  table[126] = Representative::arrow(Direction::up);
  return table;
}

}  // namespace

// The key is a function-local static, so the returned reference stays valid between calls and can
// be compared against, as the dictation key handler does.
const PunctuationKey& PunctuationKey::semicolon() {
  static const PunctuationKey key{";", ":", "\uFF1B", "\uFF1A"};
  return key;
}

const PunctuationKey& PunctuationKey::minus() {
  // The last text is two em dashes in one string, so code using these texts must not assume a
  // single character.
  static const PunctuationKey key{"-", "_", "\uFF0D", "\u2014\u2014"};
  return key;
}

const PunctuationKey& PunctuationKey::equals() {
  static const PunctuationKey key{"=", "+", "\uFF1D", "\uFF0B"};
  return key;
}

const PunctuationKey& PunctuationKey::leftBracket() {
  static const PunctuationKey key{"[", "{", "\u300C", "\u300E"};
  return key;
}

const PunctuationKey& PunctuationKey::rightBracket() {
  static const PunctuationKey key{"]", "}", "\u300D", "\u300F"};
  return key;
}

const PunctuationKey& PunctuationKey::quote() {
  static const PunctuationKey key{"'", "\"", "\u2018", "\u201C"};
  return key;
}

// The first call builds the table and later calls share it. Building goes through the factories,
// which use the constructor taking a Kind, so this one is not re-entered. An unmapped code leaves
// the object with its default member values.
Representative::Representative(std::uint16_t keyCode) {
  static const auto table = buildTable();
  // The range test has to come first, because indexing a std::array is unchecked.
  if (keyCode < kTableSize && table[keyCode]) *this = *table[keyCode];
}

Representative Representative::alphabet(std::string letter) {
  Representative key(Kind::alphabet);
  key.letter_ = std::move(letter);
  return key;
}

Representative Representative::number(int digit) {
  Representative key(Kind::number);
  key.value_ = digit;
  return key;
}

// Shares value_ with number(), and the kind alone separates the two. The table has no entry of
// this kind, so constructing from a key code does not produce it.
Representative Representative::keypadNumber(int value) {
  Representative key(Kind::keypadNumber);
  key.value_ = value;
  return key;
}

Representative Representative::arrow(Direction direction) {
  Representative key(Kind::arrow);
  key.direction_ = direction;
  return key;
}

Representative Representative::punctuation(PunctuationKey punctuationKey) {
  Representative key(Kind::punctuation);
  key.punctuation_ = std::move(punctuationKey);
  return key;
}

Representative Representative::of(Kind kind) { return Representative(kind); }

}  // namespace mivela

std::size_t std::hash<mivela::PunctuationKey>::operator()(const mivela::PunctuationKey& key) const noexcept {
  std::size_t seed = 0;
  for (const auto* text : {&key.keyText, &key.shiftingKeyText, &key.chineseSymbol, &key.chineseShiftingSymbol}) {
    mivela::combine(seed, std::hash<std::string>{}(*text));
  }
  return seed;
}

std::size_t std::hash<mivela::Representative>::operator()(const mivela::Representative& key) const noexcept {
  using Kind = mivela::Representative::Kind;
  std::size_t seed = 0;
  // Mixing in the kind first gives digit 5 and keypad 5 different seeds although their value is
  // the same.
  mivela::combine(seed, static_cast<std::size_t>(key.kind()));
  switch (key.kind()) {
    case Kind::alphabet:
      mivela::combine(seed, std::hash<std::string>{}(key.letter()));
      break;
    case Kind::number:
    case Kind::keypadNumber:
      mivela::combine(seed, std::hash<int>{}(key.value()));
      break;
    case Kind::arrow:
      mivela::combine(seed, static_cast<std::size_t>(key.direction()));
      break;
    case Kind::punctuation:
      mivela::combine(seed, std::hash<mivela::PunctuationKey>{}(key.punctuationKey()));
      break;
    // Kinds without a payload, such as escape, are fully described by their kind.
    default:
      break;
  }
  return seed;
}
