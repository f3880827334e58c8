#pragma once
// The AI quick-pinyin candidate of the composition model: starting a
// conversion with the current AI configuration and script, and deciding
// where (and whether) its answer joins the candidates on show. Main thread;
// owned by the composition model, which keeps the running conversion's handle.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/AICustomConfig.h"
#include "mivela/core/Candidate.h"
#include "mivela/engine/AIQuickPinyinManager.h"
#include "mivela/platform/Cancellable.h"

namespace mivela {

struct AIQuickPinyinOptions {
  // Required.
  std::shared_ptr<AIQuickPinyinManager> manager = nullptr;
  // The AI configuration as stored now (AIConfigStorage::loadConfig); null:
  // the default configuration.
  std::function<AICustomConfig()> loadConfig = nullptr;
  // Whether Chinese is written in traditional characters now; null: never.
  std::function<bool()> isTraditional = nullptr;
};

class AIQuickPinyin {
 public:
  explicit AIQuickPinyin(AIQuickPinyinOptions options);

  // Starts a conversion of `pinyin`. The caller keeps the handle and
  // replaces it on the next request, which cancels this one.
  Cancellable start(const std::string& pinyin, std::function<void(std::optional<std::string>)> completion) const;

  // Where the answer goes among `displayed`: index 1, or 0 for an empty list,
  // so the first candidate keeps its place. Nothing when the composition
  // moved on since the request, the answer is missing or empty, or a
  // candidate on show already has its text.
  static std::optional<std::size_t> insertionIndex(const std::optional<std::string>& result,
                                                   std::string_view inputAtRequest, std::string_view currentInput,
                                                   const std::vector<Candidate>& displayed);
  // The candidate of an answer: no id, the pinyin that was sent, nothing else set.
  static Candidate candidate(std::string text, std::string pinyin);

 private:
  const AIQuickPinyinOptions options_;
};

}  // namespace mivela
