#pragma once
// One entry of the candidate bar, carried from the lexicon repository and the
// candidate engine to the panels. A plain value: copy it freely between
// threads; nobody owns it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mivela {

struct Candidate {
  // Row id of the lexicon entry; absent for sentence compositions, emoji,
  // symbols and AI results.
  std::optional<std::int64_t> id = {};
  // Shown in the bar and committed when chosen.
  std::string text = {};
  // The reading or code the entry was found by; "emoji" and "symbols" mark
  // candidates that selection learning skips; empty when there is none.
  std::string pinyin = {};
  // Ranking weight: lexicon frequency plus the user's learnt boost.
  std::int64_t frequency = 0;
  // Unix seconds of the row's last change; 0 when none.
  std::int64_t updatedAt = 0;
  // Characters of the composition consumed when chosen; 0 or less means the
  // whole input. The only field the candidate engine changes after creation.
  std::int64_t matchedLength = 0;
  bool isEnglish = false;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

}  // namespace mivela

template <>
struct std::hash<mivela::Candidate> {
  std::size_t operator()(const mivela::Candidate& candidate) const noexcept {
    std::size_t seed = 0;
    auto mix = [&seed](std::size_t value) {
      seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(candidate.id.has_value() ? std::hash<std::int64_t>{}(*candidate.id) : 0x5bd1e995ULL);
    mix(std::hash<bool>{}(candidate.id.has_value()));
    mix(std::hash<std::string>{}(candidate.text));
    mix(std::hash<std::string>{}(candidate.pinyin));
    mix(std::hash<std::int64_t>{}(candidate.frequency));
    mix(std::hash<std::int64_t>{}(candidate.updatedAt));
    mix(std::hash<std::int64_t>{}(candidate.matchedLength));
    mix(std::hash<bool>{}(candidate.isEnglish));
    return seed;
  }
};
