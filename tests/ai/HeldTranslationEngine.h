#pragma once
// A system translator for tests that answers only when the test says so.

#include <string>
#include <vector>

#include "mivela/ai/SystemTranslationEngine.h"

namespace mivela::test {

class HeldTranslationEngine final : public SystemTranslationEngine {
 public:
  struct Call {
    std::string source;
    std::string target;
    std::vector<SystemTranslationRequest> requests;
    Completion completion;

    std::vector<std::string> texts() const {
      std::vector<std::string> result;
      for (const auto& request : requests) result.push_back(request.sourceText);
      return result;
    }
  };

  std::shared_ptr<SystemTranslationTask> translations(const std::string& source, const std::string& target,
                                                      std::vector<SystemTranslationRequest> requests,
                                                      Completion completion) override {
    calls.push_back({source, target, std::move(requests), std::move(completion)});
    return nullptr;
  }

  std::vector<Call> calls;
};

}  // namespace mivela::test
