#pragma once
// The AI engine: the configured network provider or the on-device language
// model. Never stored itself: the settings model derives it from
// "com.mivela.keyboard.localllm_use_for_ai". A plain value; any thread.

#include <array>
#include <optional>
#include <string_view>

namespace mivela {

enum class AIMode { custom, local };

// Every case, in declaration order.
inline constexpr std::array<AIMode, 2> kAllAIModes{AIMode::custom, AIMode::local};

constexpr std::string_view rawValue(AIMode value) {
  switch (value) {
    case AIMode::custom:
      return "custom";
    case AIMode::local:
      return "local";
  }
  return "custom";
}

// The case whose raw value is exactly `raw`, else nothing.
constexpr std::optional<AIMode> aiModeFromRawValue(std::string_view raw) {
  for (AIMode value : kAllAIModes) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace mivela
