#pragma once
// Where the text of a pinyin segment comes from. A plain value; compares by
// its integer raw value, so `sliding` is the smallest and `standard` the
// largest. Any thread.

#include <cstdint>
#include <optional>

namespace mivela {

enum class PinyinSegmentSource : std::int64_t {
  sliding = 0,    // not made by the segmenter; counts as a correction
  corrected = 1,  // a typo correction of the typed letters
  fuzzy = 2,      // a fuzzy-pinyin alternative of a valid syllable
  standard = 3,   // the typed letters themselves
};

constexpr std::int64_t rawValue(PinyinSegmentSource source) { return static_cast<std::int64_t>(source); }

// The source with this raw value; nothing outside 0 to 3.
constexpr std::optional<PinyinSegmentSource> pinyinSegmentSourceFromRawValue(std::int64_t raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<PinyinSegmentSource>(raw);
}

}  // namespace mivela
