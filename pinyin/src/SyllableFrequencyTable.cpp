/*
 * Turns the compiled-in rows into two lookup maps, one by syllable and one by initial. Each is a
 * function-local static filled by a lambda on the first call, which C++ runs once even with
 * several threads; later calls return the same map.
 */
#include "SyllableFrequencyTable.h"

#include <algorithm>
#include <cmath>

#include "SyllableFrequencyRows.h"
#include "mivela/pinyin/PinyinSegmentationResult.h"

namespace mivela {

std::span<const SyllableFrequency> syllableFrequencyRows() { return syllable_frequency::kRows; }

const SyllableMap<std::int64_t>& syllableFrequencyTable() {
  static const SyllableMap<std::int64_t> table = [] {
    SyllableMap<std::int64_t> built;
    built.reserve(syllable_frequency::kRows.size());
    for (const auto& row : syllable_frequency::kRows) built.emplace(std::string(row.syllable), row.count);
    return built;
  }();
  return table;
}

const SyllableMap<double>& syllableLogScores() {
  static const SyllableMap<double> scores = [] {
    SyllableMap<std::int64_t> greatest;
    for (const auto& row : syllable_frequency::kRows) {
      auto [it, inserted] = greatest.emplace(syllableInitial(row.syllable), row.count);
      if (!inserted) it->second = std::max(it->second, row.count);
    }
    SyllableMap<double> built;
    // Adding 1 keeps a count of 0 at score 0 instead of minus infinity; a greatest count of 9
    // scores ln 10.
    for (const auto& [initial, count] : greatest) built.emplace(initial, std::log(static_cast<double>(count) + 1.0));
    return built;
  }();
  return scores;
}

}  // namespace mivela
