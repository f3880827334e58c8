/*
 * Picks the Chinese script for output: a stored number decides when there is one, otherwise the
 * first preferred language does.
 */
#include "mivela/lexicon/ChineseOutputMode.h"

namespace mivela {

ChineseOutputMode chineseOutputModeFrom(std::optional<std::int64_t> stored,
                                        const std::vector<std::string>& preferredLanguages) {
  if (!stored) {
    const std::string_view first = preferredLanguages.empty() ? std::string_view() : preferredLanguages.front();
    for (std::string_view prefix : {"zh-Hant", "zh-HK", "zh-TW"}) {
      if (first.starts_with(prefix)) return ChineseOutputMode::traditional;
    }
    return ChineseOutputMode::simplified;
  }
  // Stored numbers other than 1, such as 0 or 2, give simplified.
  return *stored == 1 ? ChineseOutputMode::traditional : ChineseOutputMode::simplified;
}

}  // namespace mivela
