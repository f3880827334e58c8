#pragma once
// One syllable, or one unmatched run of letters, of a reading of typed pinyin.
// A plain value, copied freely between the query queue and the main thread.

#include <cstdint>
#include <string>

#include "mivela/pinyin/PinyinSegmentSource.h"

namespace mivela {

struct PinyinSegment {
  // The syllable as it is looked up: the typed letters for `standard`
  // segments, else the corrected or fuzzy form (its length may differ from
  // the typed range).
  std::string text;
  // A listed syllable, or a correction or fuzzy alternative accepted as one.
  bool isValid = false;
  // Typed range in characters (grapheme clusters) from 0, end exclusive. A
  // separator "|" between syllables belongs to neither neighbour.
  std::int64_t startIndex = 0;
  std::int64_t endIndex = 0;
  // 1 for the first segment of a reading, then consecutive.
  std::int64_t sequenceNumber = 0;
  PinyinSegmentSource source = PinyinSegmentSource::standard;

  friend bool operator==(const PinyinSegment&, const PinyinSegment&) = default;
};

}  // namespace mivela
