#pragma once
// The two ways the input method presents candidates. The settings model keeps
// the mode by its raw value; usable from any thread.

#include <array>
#include <optional>
#include <string_view>

namespace mivela {

enum class InputMode {
  chinese,         // single-layer candidate bar
  chinesePreview,  // second, English (translation) layer in the bar
};

inline constexpr std::array<InputMode, 2> kAllInputModes = {InputMode::chinese, InputMode::chinesePreview};

constexpr std::string_view rawValue(InputMode mode) {
  switch (mode) {
    case InputMode::chinese: return "chinese";
    case InputMode::chinesePreview: return "chinesePreview";
  }
  return "chinese";
}

// The mode whose raw value is exactly `raw` (case-sensitive), else nothing.
constexpr std::optional<InputMode> inputModeFromRawValue(std::string_view raw) {
  for (InputMode mode : kAllInputModes) {
    if (rawValue(mode) == raw) return mode;
  }
  return std::nullopt;
}

}  // namespace mivela
