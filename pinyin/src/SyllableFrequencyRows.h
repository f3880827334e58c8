#pragma once
// The generated rows of the syllable frequency table, most frequent first.
// SyllableFrequencyRows.cpp is written by
// data/pinyin/generate_syllable_frequency_table.py. Constant.

#include <array>

#include "SyllableFrequencyTable.h"

namespace mivela::syllable_frequency {

extern const std::array<SyllableFrequency, kSyllableFrequencyRowCount> kRows;

}  // namespace mivela::syllable_frequency
