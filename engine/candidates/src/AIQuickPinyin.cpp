/*
 * Prepares a request that turns typed pinyin into text, and decides whether and where the answer
 * joins the displayed candidates. The caller keeps the input as it was at the request and passes
 * it to insertionIndex with the current one, so a late answer is dropped.
 */
#include "mivela/engine/AIQuickPinyin.h"

#include <algorithm>
#include <utility>

namespace mivela {

AIQuickPinyin::AIQuickPinyin(AIQuickPinyinOptions options) : options_(std::move(options)) {}

Cancellable AIQuickPinyin::start(const std::string& pinyin,
                                 std::function<void(std::optional<std::string>)> completion) const {
  // Configuration and script are read anew at each start, so a changed setting applies from the
  // next request.
  const auto config = options_.loadConfig ? options_.loadConfig() : AICustomConfig{};
  const bool traditional = options_.isTraditional && options_.isTraditional();
  return options_.manager->convert(pinyin, traditional, config, std::move(completion));
}

std::optional<std::size_t> AIQuickPinyin::insertionIndex(const std::optional<std::string>& result,
                                                         std::string_view inputAtRequest,
                                                         std::string_view currentInput,
                                                         const std::vector<Candidate>& displayed) {
  if (currentInput != inputAtRequest || !result || result->empty()) return std::nullopt;
  const bool shown = std::any_of(displayed.begin(), displayed.end(),
                                 [&](const Candidate& candidate) { return candidate.text == *result; });
  if (shown) return std::nullopt;
  // The answer goes second, leaving the first candidate in place, or first when nothing is
  // displayed.
  return displayed.empty() ? 0 : 1;
}

Candidate AIQuickPinyin::candidate(std::string text, std::string pinyin) {
  return Candidate{.id = std::nullopt,
                   .text = std::move(text),
                   .pinyin = std::move(pinyin),
                   .frequency = 0,
                   .updatedAt = 0,
                   .matchedLength = 0,
                   .isEnglish = false};
}

}  // namespace mivela
