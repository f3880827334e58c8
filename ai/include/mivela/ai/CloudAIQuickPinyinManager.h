#pragma once
// The AI quick-pinyin conversion over the configured chat-completion
// provider: one short request (3 s, 64 tokens, temperature 0) whose answer
// counts only when it is exactly one CJK ideograph per pinyin segment. Main
// thread; the completion runs there. The composition model holds it through
// its AIQuickPinyinManager interface.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "mivela/core/AIProvider.h"
#include "mivela/engine/AIQuickPinyinManager.h"

namespace mivela {

class HttpClient;
class MainQueue;

class CloudAIQuickPinyinManager final : public AIQuickPinyinManager {
 public:
  // Both must outlive the manager. `providerOf` names the provider (its
  // wire format) of an endpoint; null: AIConfigStorage::provider.
  CloudAIQuickPinyinManager(HttpClient& http, MainQueue& mainQueue,
                            std::function<AIProvider(std::string_view endpoint)> providerOf = nullptr);

  Cancellable convert(const std::string& pinyin, bool traditional, const AICustomConfig& config,
                      std::function<void(std::optional<std::string>)> completion) override;

  // True when some scalar lies outside U+4E00 to U+9FFF; false for "".
  static bool containsNonIdeograph(std::string_view text);
  static std::string systemPrompt(bool traditional);
  // The trimmed answer when it has one ideograph per segment of `pinyin`.
  static std::optional<std::string> accept(const std::string& answer, const std::string& pinyin);

 private:
  HttpClient& http_;
  MainQueue& mainQueue_;
  std::function<AIProvider(std::string_view endpoint)> providerOf_;
};

}  // namespace mivela
