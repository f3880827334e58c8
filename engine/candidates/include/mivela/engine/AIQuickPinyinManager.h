#pragma once
// The chat-model conversion of typed pinyin into Chinese text that completes
// the candidate list. Declared here for the composition model and
// implemented by the AI services. Called on the main thread; the completion
// runs on the main thread too. Owned by whoever wires the composition model.

#include <functional>
#include <optional>
#include <string>

#include "mivela/core/AICustomConfig.h"
#include "mivela/platform/Cancellable.h"

namespace mivela {

class AIQuickPinyinManager {
 public:
  virtual ~AIQuickPinyinManager() = default;

  // Starts converting `pinyin` (into traditional characters when
  // `traditional`). `completion` runs once with the text, or nothing when the
  // conversion failed, unless the returned handle is cancelled or destroyed
  // first, after which it never runs.
  virtual Cancellable convert(const std::string& pinyin, bool traditional, const AICustomConfig& config,
                              std::function<void(std::optional<std::string>)> completion) = 0;
};

}  // namespace mivela
