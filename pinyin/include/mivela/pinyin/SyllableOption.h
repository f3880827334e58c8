#pragma once
// The readings the syllable segmentation may place over one typed substring:
// the substring itself, its fuzzy alternatives and its typo corrections, each
// with the cost the segmentation subtracts from its score. Pure given the
// validator and the correction engine; runs on the query queue.

#include <string>
#include <string_view>
#include <vector>

#include "mivela/pinyin/PinyinSegmentSource.h"

namespace mivela {

class PinyinCorrectionEngine;
class PinyinValidator;

struct SyllableOption {
  std::string text;  // may differ in length from the substring
  double cost = 0.0;
  PinyinSegmentSource source = PinyinSegmentSource::standard;

  friend bool operator==(const SyllableOption&, const SyllableOption&) = default;
};

// The correction switches of the segmentation, off until it reads them.
struct SyllableOptionSwitches {
  bool isAutoCorrectEnabled = false;
  bool isKeyboardCorrectEnabled = false;
};

// Costs of the offers, subtracted from the frequency score of the text.
inline constexpr double kTypedSyllableCost = 0.0;
inline constexpr double kFuzzySyllableCost = 3.0;
inline constexpr double kKeyboardCorrectionCost = 6.0;
inline constexpr double kEditCorrectionCost = 8.0;

// The options for `substring` (1 to 6 characters, no "|"): one per distinct
// text, at its cheapest offer (the first on equal cost), in the order first
// offered. Empty when the substring cannot be a segment.
std::vector<SyllableOption> segmentOptions(std::string_view substring, const PinyinValidator& validator,
                                           const PinyinCorrectionEngine& correctionEngine,
                                           const SyllableOptionSwitches& switches);

}  // namespace mivela
