#pragma once
// Reads of the shared defaults with a default for an absent key, as the
// composition model's settings snapshot takes them. Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/platform/UserDefaults.h"

namespace mivela::settings_reader {

// The Boolean reading of a stored value of any kind; `fallback` when absent.
inline bool boolValue(const UserDefaults& defaults, std::string_view key, bool fallback) {
  return defaults.objectForKey(key) ? defaults.boolForKey(key) : fallback;
}

// The integer reading of a stored value of any kind; `fallback` when absent.
inline std::int64_t integerValue(const UserDefaults& defaults, std::string_view key, std::int64_t fallback) {
  return defaults.objectForKey(key) ? defaults.integerForKey(key) : fallback;
}

// A stored integer only; nothing for an absent key or a value of another kind.
inline std::optional<std::int64_t> storedInteger(const UserDefaults& defaults, std::string_view key) {
  const auto stored = defaults.objectForKey(key);
  if (!stored) return std::nullopt;
  if (const auto* integer = stored->asInteger()) return *integer;
  return std::nullopt;
}

inline std::string stringValue(const UserDefaults& defaults, std::string_view key, std::string_view fallback) {
  auto stored = defaults.stringForKey(key);
  return stored ? std::move(*stored) : std::string(fallback);
}

}  // namespace mivela::settings_reader
