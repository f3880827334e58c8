#pragma once
// The gap between candidates, stored as its integer under "candidateSpacing"
// and read by the candidate panels, which decide what each case measures.
// The settings model does not hold it. A plain value; any thread.

#include <array>
#include <cstdint>
#include <optional>

namespace mivela {

enum class CandidateSpacing { tight, normal, wide };

// Every case, in declaration order.
inline constexpr std::array<CandidateSpacing, 3> kAllCandidateSpacings{
    CandidateSpacing::tight, CandidateSpacing::normal, CandidateSpacing::wide};

// The stored integer.
constexpr std::int64_t rawValue(CandidateSpacing value) {
  switch (value) {
    case CandidateSpacing::tight:
      return 0;
    case CandidateSpacing::normal:
      return 1;
    case CandidateSpacing::wide:
      return 2;
  }
  return 0;
}

// The case whose raw value is `raw`, else nothing.
constexpr std::optional<CandidateSpacing> candidateSpacingFromRawValue(std::int64_t raw) {
  for (CandidateSpacing value : kAllCandidateSpacings) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace mivela
