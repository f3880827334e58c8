#pragma once
// The layout of the candidate bar, stored as its integer under
// "candidateBarOrientation". A plain value; any thread.

#include <array>
#include <cstdint>
#include <optional>

namespace mivela {

enum class CandidateBarOrientation { horizontal, vertical };

// Every case, in declaration order.
inline constexpr std::array<CandidateBarOrientation, 2> kAllCandidateBarOrientations{
    CandidateBarOrientation::horizontal, CandidateBarOrientation::vertical};

// The stored integer.
constexpr std::int64_t rawValue(CandidateBarOrientation value) {
  switch (value) {
    case CandidateBarOrientation::horizontal:
      return 0;
    case CandidateBarOrientation::vertical:
      return 1;
  }
  return 0;
}

// The case whose raw value is `raw`, else nothing.
constexpr std::optional<CandidateBarOrientation> candidateBarOrientationFromRawValue(std::int64_t raw) {
  for (CandidateBarOrientation value : kAllCandidateBarOrientations) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace mivela
