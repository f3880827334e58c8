#pragma once
// The chat-completion client: one system prompt and one user text to the
// configured provider (chat-completions format; Anthropic's Messages format
// for that provider), and the four tasks on top of it, three of which answer
// from the local model when "com.mivela.keyboard.localllm_use_for_ai" is on.
// Main thread: every call returns at once and completes there later. Keys
// and replies are never logged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/AICustomConfig.h"
#include "mivela/core/AIProvider.h"

namespace mivela {

class HttpClient;
class HttpTask;
class LocalLLMManager;
class MainQueue;
class UserDefaults;

struct AIError {
  std::string domain;
  std::int64_t code = 0;
  std::string description;
};

template <typename T>
struct AIResult {
  std::optional<T> value = std::nullopt;
  AIError error = {};
  bool ok() const { return value.has_value(); }
};

// The HTTP client, the main queue, the defaults and the voice clean-up
// instruction are required; the first two must outlive the manager.
struct CustomAPIManagerServices {
  HttpClient* http = nullptr;
  MainQueue* mainQueue = nullptr;
  std::shared_ptr<UserDefaults> sharedDefaults = nullptr;
  // Null: no local model, every request goes to the provider.
  std::shared_ptr<LocalLLMManager> localModel = nullptr;
  // The provider an endpoint belongs to; null: AIConfigStorage::provider.
  std::function<AIProvider(std::string_view endpoint)> providerOf = nullptr;
  // The voice clean-up instruction (AIConfigStorage::voicePrompt).
  std::function<std::string()> voicePrompt = nullptr;
};

class CustomAPIManager {
 public:
  static constexpr std::string_view kUseLocalModelKey = "com.mivela.keyboard.localllm_use_for_ai";
  static constexpr std::string_view kDomain = "CustomAPIManager";
  static constexpr std::string_view kURLErrorDomain = "NSURLErrorDomain";

  using Token = std::function<void(const std::string&)>;
  template <typename T>
  using Completion = std::function<void(AIResult<T>)>;

  // Throws std::invalid_argument when a required collaborator is missing.
  explicit CustomAPIManager(CustomAPIManagerServices services);

  // The first choice's content as received; "" when there is none. The
  // returned task cancels the request (its completion then never runs).
  std::shared_ptr<HttpTask> sendChat(const AICustomConfig& config, const std::string& systemPrompt,
                                     const std::string& userText, Completion<std::string> completion);
  void generate(const AICustomConfig& config, const std::string& input, Token onToken,
                Completion<std::vector<std::string>> completion);
  void optimizeVoiceText(const AICustomConfig& config, const std::string& text, Token onToken,
                         Completion<std::vector<std::string>> completion);
  void correctEnglish(const AICustomConfig& config, const std::string& text, Completion<std::string> completion);
  void translate(const AICustomConfig& config, const std::string& text, const std::string& sourceLanguage,
                 const std::string& targetLanguage, Completion<std::string> completion);

  // The system prompt of `translate`.
  static std::string translatePrompt(const std::string& sourceLanguage, const std::string& targetLanguage);
  // The system prompt of `generate` and its keys "s1" ... "sN", N clamped to 1 to 10.
  static std::pair<std::string, std::vector<std::string>> buildTemplatePrompt(const AICustomConfig& config);

 private:
  // The local model when the setting is on, else sendChat.
  void route(const AICustomConfig& config, const std::string& systemPrompt, const std::string& input,
             const std::vector<std::string>& keys, Token onToken, Completion<std::string> completion);

  const CustomAPIManagerServices services_;
};

}  // namespace mivela
