#pragma once
// What the two-layer candidate bar commits: both layers' choice as usual,
// the Chinese candidate only, or the English one only. Stored as its integer
// under "dualCandidateOutputMode". A plain value; any thread.

#include <array>
#include <cstdint>
#include <optional>

namespace mivela {

// `default_` is the plain output ("default" is a keyword).
enum class DualCandidateOutputMode { default_, chineseOnly, englishOnly };

// Every case, in declaration order.
inline constexpr std::array<DualCandidateOutputMode, 3> kAllDualCandidateOutputModes{
    DualCandidateOutputMode::default_, DualCandidateOutputMode::chineseOnly, DualCandidateOutputMode::englishOnly};

// The stored integer.
constexpr std::int64_t rawValue(DualCandidateOutputMode value) {
  switch (value) {
    case DualCandidateOutputMode::default_:
      return 0;
    case DualCandidateOutputMode::chineseOnly:
      return 1;
    case DualCandidateOutputMode::englishOnly:
      return 2;
  }
  return 0;
}

// The case whose raw value is `raw`, else nothing.
constexpr std::optional<DualCandidateOutputMode> dualCandidateOutputModeFromRawValue(std::int64_t raw) {
  for (DualCandidateOutputMode value : kAllDualCandidateOutputModes) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace mivela
