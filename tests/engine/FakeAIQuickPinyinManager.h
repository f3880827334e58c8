#pragma once
// A stand-in for the AI services' pinyin conversion: records each request and
// lets the test answer it, or see that it was cancelled. Main thread only,
// like the real one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/engine/AIQuickPinyinManager.h"

namespace mivela::test {

class FakeAIQuickPinyinManager final : public AIQuickPinyinManager {
 public:
  struct Request {
    std::string pinyin;
    bool traditional = false;
    AICustomConfig config;
    std::function<void(std::optional<std::string>)> completion;
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
  };

  Cancellable convert(const std::string& pinyin, bool traditional, const AICustomConfig& config,
                      std::function<void(std::optional<std::string>)> completion) override {
    requests.push_back(Request{pinyin, traditional, config, std::move(completion)});
    return Cancellable([cancelled = requests.back().cancelled] { *cancelled = true; });
  }

  // Answers request `index` unless it was cancelled.
  void answer(std::size_t index, std::optional<std::string> text) {
    auto& request = requests.at(index);
    if (!*request.cancelled) request.completion(std::move(text));
  }

  std::vector<Request> requests;
};

}  // namespace mivela::test
