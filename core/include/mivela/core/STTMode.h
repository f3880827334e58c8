#pragma once
// The speech-to-text engine: on-device dictation or the configured cloud
// provider. Never stored itself: the settings model derives it from the
// speech-to-text configuration. A plain value; any thread.

#include <array>
#include <optional>
#include <string_view>

namespace mivela {

enum class STTMode { system, custom };

// Every case, in declaration order.
inline constexpr std::array<STTMode, 2> kAllSTTModes{STTMode::system, STTMode::custom};

constexpr std::string_view rawValue(STTMode value) {
  switch (value) {
    case STTMode::system:
      return "system";
    case STTMode::custom:
      return "custom";
  }
  return "system";
}

// The case whose raw value is exactly `raw`, else nothing.
constexpr std::optional<STTMode> sttModeFromRawValue(std::string_view raw) {
  for (STTMode value : kAllSTTModes) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace mivela
