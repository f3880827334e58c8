#pragma once
// One reading of typed pinyin: its segments and the four paths derived from
// them for the lexicon lookup, with the rules that derive the paths. Plain
// values and pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "mivela/pinyin/PinyinPath.h"
#include "mivela/pinyin/PinyinSegment.h"

namespace mivela {

struct PinyinSegmentationResult {
  std::vector<PinyinSegment> segments;  // in sequenceNumber order
  // A slot whose path does not exist holds PinyinPath::empty().
  PinyinPath exactPinyin;
  PinyinPath prefixPinyinWithAbbr;
  PinyinPath abbrWithSuffixPinyin;
  PinyinPath pureAbbr;
  // Every segment is valid.
  bool isFullySegmented = false;

  friend bool operator==(const PinyinSegmentationResult&, const PinyinSegmentationResult&) = default;
};

// The reading of these segments (given in order) with its four paths. A
// reading made only of syllables has no abbreviated paths.
PinyinSegmentationResult makeSegmentationResult(const std::vector<PinyinSegment>& segments);

// Every syllable spelled out; PinyinPath::empty() when any segment is invalid.
PinyinPath makeExactPinyinPath(const std::vector<PinyinSegment>& segments);
// Syllables before the first unmatched segment, then the abbreviation of the rest.
PinyinPath makePrefixPinyinWithAbbrPath(const std::vector<PinyinSegment>& valid,
                                        const std::vector<PinyinSegment>& invalid);
// Abbreviation up to the last unmatched segment, then the syllables after it.
PinyinPath makeAbbrWithSuffixPinyinPath(const std::vector<PinyinSegment>& valid,
                                        const std::vector<PinyinSegment>& invalid);
// Initials of the syllables and whole unmatched texts, in order; always valid.
PinyinPath makePureAbbrPath(const std::vector<PinyinSegment>& segments);

// "zh", "ch" or "sh" when the text begins with one, else its first character
// (the whole text when shorter).
std::string syllableInitial(std::string_view text);

}  // namespace mivela
