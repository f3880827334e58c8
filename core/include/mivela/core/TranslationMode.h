#pragma once
// The translation engine: the platform's translation service or the cloud
// provider the user configured. Never stored itself: the settings model
// derives it from the translation configuration. A plain value; any thread.

#include <array>
#include <optional>
#include <string_view>

namespace mivela {

enum class TranslationMode { system, custom };

// Every case, in declaration order.
inline constexpr std::array<TranslationMode, 2> kAllTranslationModes{TranslationMode::system, TranslationMode::custom};

constexpr std::string_view rawValue(TranslationMode value) {
  switch (value) {
    case TranslationMode::system:
      return "system";
    case TranslationMode::custom:
      return "custom";
  }
  return "system";
}

// The case whose raw value is exactly `raw`, else nothing.
constexpr std::optional<TranslationMode> translationModeFromRawValue(std::string_view raw) {
  for (TranslationMode value : kAllTranslationModes) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace mivela
