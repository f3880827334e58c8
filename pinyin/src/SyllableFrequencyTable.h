#pragma once
// The built-in syllable frequencies that weigh the syllable segmentation: how
// often each toneless pinyin syllable occurs ("v" for u-diaeresis), and per
// initial the log score of its most frequent syllable. Constant tables built
// once per process on first use; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mivela {

struct SyllableFrequency {
  std::string_view syllable;
  std::int64_t count = 0;
};

inline constexpr std::size_t kSyllableFrequencyRowCount = 411;

// Hash of texts that also takes string_view keys, so lookups need no copy.
struct SyllableTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template <typename V>
using SyllableMap = std::unordered_map<std::string, V, SyllableTextHash, std::equal_to<>>;

// The rows as compiled in, in descending order of count.
std::span<const SyllableFrequency> syllableFrequencyRows();

// Syllable -> occurrence count.
const SyllableMap<std::int64_t>& syllableFrequencyTable();

// Initial ("zh", "ch", "sh" or the first letter of a syllable) -> ln(c + 1),
// c being the greatest count among the syllables with that initial.
const SyllableMap<double>& syllableLogScores();

}  // namespace mivela
