#pragma once
// The speech-synthesis engine: the platform synthesizer, the on-device Kokoro
// voice or the configured cloud provider. Never stored itself: the settings
// model derives it from the speech-synthesis configuration and
// "com.mivela.keyboard.kokoro_enabled". A plain value; any thread.

#include <array>
#include <optional>
#include <string_view>

namespace mivela {

enum class TTSMode { system, local, custom };

// Every case, in declaration order.
inline constexpr std::array<TTSMode, 3> kAllTTSModes{TTSMode::system, TTSMode::local, TTSMode::custom};

constexpr std::string_view rawValue(TTSMode value) {
  switch (value) {
    case TTSMode::system:
      return "system";
    case TTSMode::local:
      return "local";
    case TTSMode::custom:
      return "custom";
  }
  return "system";
}

// The case whose raw value is exactly `raw`, else nothing.
constexpr std::optional<TTSMode> ttsModeFromRawValue(std::string_view raw) {
  for (TTSMode value : kAllTTSModes) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace mivela
