#pragma once
// Three alternative phrasings of one sentence for the word-detail panel: three
// idiomatic renderings in the target language (colloquial, neutral, formal),
// or for an English sentence with target "en" the corrected sentence and two
// more idiomatic ones. The local model answers when the shared setting
// "com.mivela.keyboard.localllm_use_for_ai" is on, else the configured
// chat-completion provider through one small request of this class's own.
// Stateless apart from its collaborators; called and answered on the main
// thread. Every failure ends in a completion without result, nothing else.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/ai/LocalLLMManager.h"
#include "mivela/core/AICustomConfig.h"
#include "mivela/core/AIProvider.h"
#include "mivela/core/LearningRecord.h"

namespace mivela {

class HttpClient;
class HttpTask;
class MainQueue;
class UserDefaults;
struct HttpRequest;

// The local model's generation: system prompt, prompt, grammar and token
// limit; `completion` runs on the main thread.
using LocalGeneration = std::function<void(std::string systemPrompt, std::string prompt,
                                           std::optional<std::string> grammar, int maxTokens,
                                           std::function<void(LocalLLMResult)> completion)>;

// The first three are required (the client and the queue must outlive the
// manager), and so is the local model or a generation in its place.
struct AIExpressionManagerServices {
  std::shared_ptr<UserDefaults> sharedDefaults = nullptr;
  HttpClient* httpClient = nullptr;
  MainQueue* mainQueue = nullptr;
  // The local model that answers when the setting is on.
  std::shared_ptr<LocalLLMManager> localModel = nullptr;
  // Generates in place of `localModel` when given.
  LocalGeneration generateLocally = nullptr;
  // The provider an endpoint belongs to (its wire format); null:
  // AIConfigStorage::provider.
  std::function<AIProvider(std::string_view endpoint)> providerOf = nullptr;
};

// The handle of one request; cancelling it on the main thread suppresses the
// request's completion and stops its network load.
class AIExpressionTask {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_; }

 private:
  friend class AIExpressionManager;
  bool cancelled_ = false;
  std::shared_ptr<HttpTask> load_;
};

class AIExpressionManager {
 public:
  using Completion = std::function<void(std::optional<std::vector<LearningRecord>>)>;

  static constexpr std::string_view kUseLocalModelKey = "com.mivela.keyboard.localllm_use_for_ai";
  // The failure of the local route when the setting went off meanwhile.
  static constexpr std::string_view kLocalModelOff = "离线大模型未开启";
  static constexpr std::chrono::seconds kCloudTimeout{8};
  static constexpr int kCloudMaxTokens = 200;
  static constexpr double kCloudTemperature = 0.4;
  static constexpr int kLocalMaxTokens = 1024;

  // Throws std::invalid_argument when a required collaborator is missing.
  explicit AIExpressionManager(AIExpressionManagerServices services);

  // One to three records in the reply's order, or nothing. The completion
  // runs at most once on the main thread: before this returns when the
  // request cannot start (empty text; no local model, no key or an endpoint
  // that is no URL), else later, unless the task is cancelled first.
  std::shared_ptr<AIExpressionTask> requestExpressions(const std::string& text, bool isEnglish,
                                                       const std::string& targetLanguage,
                                                       const AICustomConfig& config, Completion completion);

  // The system prompt for the request.
  static std::string buildPrompt(bool isEnglish, const std::string& targetLanguage);
  // The name of a language code in Simplified Chinese ("ja" is "日语"), or
  // the code itself when ICU knows no name for it.
  static std::string languageDisplayName(const std::string& code);
  // The system prompt of the local route: buildPrompt with the JSON rule.
  static std::string localPrompt(bool isEnglish, const std::string& targetLanguage);
  // The cloud request for the text in the provider's format: POST to the
  // endpoint as it stands.
  static HttpRequest cloudRequest(const std::string& text, const std::string& systemPrompt,
                                  const AICustomConfig& config, AIProvider provider);

 private:
  void startLocal(const std::shared_ptr<AIExpressionTask>& task, std::string text, std::string systemPrompt,
                  Completion completion);
  void startCloud(const std::shared_ptr<AIExpressionTask>& task, const std::string& text,
                  const std::string& systemPrompt, const AICustomConfig& config, Completion completion);
  // Posts the completion to the main queue unless the task gets cancelled
  // before it runs.
  void deliver(const std::shared_ptr<AIExpressionTask>& task, Completion completion,
               std::optional<std::vector<LearningRecord>> records);

  const AIExpressionManagerServices services_;
};

}  // namespace mivela
