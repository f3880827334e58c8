#pragma once
// The candidate font size, stored as its integer under "candidateFontSize";
// the candidate panels decide the point size of each case. A plain value;
// any thread.

#include <array>
#include <cstdint>
#include <optional>

namespace mivela {

enum class CandidateFontSize { small, medium, large, size14, size16 };

// Every case, in declaration order.
inline constexpr std::array<CandidateFontSize, 5> kAllCandidateFontSizes{
    CandidateFontSize::small, CandidateFontSize::medium, CandidateFontSize::large, CandidateFontSize::size14,
    CandidateFontSize::size16};

// The stored integer.
constexpr std::int64_t rawValue(CandidateFontSize value) {
  switch (value) {
    case CandidateFontSize::small:
      return 0;
    case CandidateFontSize::medium:
      return 1;
    case CandidateFontSize::large:
      return 2;
    case CandidateFontSize::size14:
      return 3;
    case CandidateFontSize::size16:
      return 4;
  }
  return 0;
}

// The case whose raw value is `raw`, else nothing.
constexpr std::optional<CandidateFontSize> candidateFontSizeFromRawValue(std::int64_t raw) {
  for (CandidateFontSize value : kAllCandidateFontSizes) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace mivela
