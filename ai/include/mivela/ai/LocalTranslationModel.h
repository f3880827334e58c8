#pragma once
// What the system translation engine needs of the local language model: is
// one chosen and switched on, and one grammar-held reply to a chat. The local
// model manager's adapter implements it. Main thread; generation runs on the
// model's own queue.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mivela/ai/LlamaRunner.h"

namespace mivela {

class LocalTranslationModel {
 public:
  // The reply text, or nothing and a user-facing error text.
  using Completion = std::function<void(std::optional<std::string> reply, std::string error)>;

  virtual ~LocalTranslationModel() = default;
  // True when a local model is chosen and its use is switched on.
  virtual bool isAvailable() const = 0;
  // Generates at most `maxTokens` tokens held to the GBNF `grammar`;
  // `completion` runs once on the main queue.
  virtual void generate(std::vector<ChatMessage> messages, std::string grammar, int maxTokens,
                        Completion completion) = 0;
};

}  // namespace mivela
