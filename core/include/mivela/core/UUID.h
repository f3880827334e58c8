#pragma once
// A 128-bit universally unique identifier, the identity of role templates
// and built-in presets. Reads the canonical 8-4-4-4-12 hexadecimal text in
// either case and writes it in upper case, as the stored JSON and defaults
// hold it. A plain value; any thread.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mivela {

class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil identifier (all zeros).
  UUID() = default;
  explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

  // None unless `text` is exactly 36 characters: groups of 8, 4, 4, 4 and 12
  // hexadecimal digits separated by "-".
  static std::optional<UUID> fromString(std::string_view text);
  // A fresh random (version 4) identifier.
  static UUID random();

  // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
  std::string uuidString() const;
  const Bytes& bytes() const { return bytes_; }

  friend auto operator<=>(const UUID&, const UUID&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace mivela
