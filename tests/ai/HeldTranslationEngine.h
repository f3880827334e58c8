#pragma once
// Stands in for the platform's translator: keeps each call, with its
// completion, until the test answers it.

#include <functional>
#include <string>
#include <vector>

#include "mivela/ai/TranslationServiceViewModel.h"

namespace mivela::test {

class HeldTranslationEngine final : public SystemTranslationEngine {
 public:
  struct Call {
    std::vector<std::string> texts;
    std::string source;
    std::string target;
    std::function<void(Outcome)> completion;
  };
  void translate(const std::vector<std::string>& texts, const std::string& source, const std::string& target,
                 StillCurrent, std::function<void(Outcome)> completion) override {
    calls.push_back({texts, source, target, std::move(completion)});
  }
  std::vector<Call> calls;
};

}  // namespace mivela::test
