#pragma once
// What kind of key a key-down event is: a letter, a digit, an arrow, a
// punctuation key with its Chinese symbols, a control key or something else,
// decoded from the platform's virtual key code alone (the ANSI layout,
// whatever layout the user chose). The key handling of the controller works
// on this value. A plain value; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "mivela/engine/Direction.h"
#include "mivela/ime/PunctuationKey.h"

namespace mivela {

class Representative {
 public:
  // The cases in declaration order, which is also the order of their hash
  // discriminators. `returnKey` is the return key (`return` is taken).
  enum class Kind : std::uint8_t {
    alphabet,
    separator,
    number,
    keypadNumber,
    arrow,
    punctuation,
    backspace,
    forwardDelete,
    escape,
    clear,
    space,
    tab,
    returnKey,
    previousPage,
    nextPage,
    other,
  };

  // The key of a virtual key code: codes 0 to 126 from the fixed table,
  // every other code `other`. Never fails.
  explicit Representative(std::uint16_t keyCode);

  static Representative alphabet(std::string letter);
  static Representative number(int digit);
  static Representative keypadNumber(int value);
  static Representative arrow(Direction direction);
  static Representative punctuation(PunctuationKey key);
  // A case without payload. REQUIRES: not one of the five above.
  static Representative of(Kind kind);

  Kind kind() const { return kind_; }
  // The lower-case letter of `alphabet`; empty for other cases.
  const std::string& letter() const { return letter_; }
  // The digit of `number` or the value of `keypadNumber`; 0 otherwise.
  int value() const { return value_; }
  // The direction of `arrow`; `up` otherwise.
  Direction direction() const { return direction_; }
  // The key of `punctuation`; all empty otherwise.
  const PunctuationKey& punctuationKey() const { return punctuation_; }

  // Same case and equal payload (the unused payload fields are always empty).
  friend bool operator==(const Representative&, const Representative&) = default;

 private:
  explicit Representative(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::other;
  std::string letter_;
  int value_ = 0;
  Direction direction_ = Direction::up;
  PunctuationKey punctuation_;
};

}  // namespace mivela

template <>
struct std::hash<mivela::Representative> {
  // The case's discriminator, then its payload.
  std::size_t operator()(const mivela::Representative& key) const noexcept;
};
