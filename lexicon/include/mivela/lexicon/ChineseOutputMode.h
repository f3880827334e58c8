#pragma once
// Which script a Chinese word is shown in, and so which chinese_table column
// holds its displayed form. Read afresh on every lookup; pure, any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

enum class ChineseOutputMode { simplified, traditional };

inline constexpr std::array<ChineseOutputMode, 2> kAllChineseOutputModes = {ChineseOutputMode::simplified,
                                                                            ChineseOutputMode::traditional};

// "word" for simplified, "word_trad" for traditional.
constexpr std::string_view chineseWordColumn(ChineseOutputMode mode) {
  return mode == ChineseOutputMode::traditional ? "word_trad" : "word";
}

// The mode from the "chineseOutputMode" setting: `stored` is absent when no
// value is stored (then a first preferred language of "zh-Hant", "zh-HK" or
// "zh-TW" means traditional), else its integer reading (1 is traditional,
// anything else simplified).
ChineseOutputMode chineseOutputModeFrom(std::optional<std::int64_t> stored,
                                        const std::vector<std::string>& preferredLanguages);

}  // namespace mivela
