#pragma once
// The client of the cloud translation providers (google, baidu, gemini,
// custom): turns texts, a language pair and the stored configuration into one
// request of the provider's format and the reply into (source, translation)
// pairs. Failures of translateBatch are announced as "TranslationEngineFailed".
// Main thread: requests start there and every completion runs on the main
// queue. Keys and URLs are never logged.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mivela/core/TranslationCustomConfig.h"
#include "mivela/engine/TranslationResult.h"
#include "mivela/platform/HttpClient.h"

namespace mivela {

class MainQueue;
class NotificationCenter;

// Why a translation failed. `code` is the HTTP status for a provider's
// refusal (domain "CustomTranslationManager" or
// "CustomTranslationManager.Gemini"), -1 for a reply of no known shape, and a
// negative transport code ("URLError": -1000 bad URL, -1001 time-out, -1004
// no connection) or 1 (domains "Serialization", "Decoding") otherwise.
struct TranslationError {
  std::string domain;
  int code = 0;
  std::string message;
};

struct TranslationOutcome {
  std::optional<TranslationError> error = std::nullopt;
  // In text order for google, baidu and custom; in the model's order for gemini.
  std::vector<TranslationResult> pairs = {};

  bool ok() const { return !error.has_value(); }
};

// The reason posted with "TranslationEngineFailed": "api_auth" for 401 and
// 403, else "api_network".
std::string translationFailureReason(const TranslationError& error);

// Lower-case hex MD5 of the text's bytes (32 characters).
std::string md5Hex(std::string_view text);
// The provider's own code for a language code ("zh-Hans" -> "zh", "ja" ->
// "jp", ...); unknown codes pass unchanged.
std::string baiduLanguageCode(std::string_view code);

class CustomTranslationManager {
 public:
  static constexpr std::string_view kDefaultGeminiModel = "gemini-3.5-flash";

  struct Options {
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    // The salt of a signed request; null: uniformly random in 100000..999999.
    std::function<int()> salt = nullptr;
  };
  using Completion = std::function<void(std::vector<TranslationResult>)>;
  using OutcomeCompletion = std::function<void(TranslationOutcome)>;

  // The client, queue and center must outlive the manager.
  CustomTranslationManager(HttpClient& client, MainQueue& mainQueue, NotificationCenter& center, Options options);
  CustomTranslationManager(HttpClient& client, MainQueue& mainQueue, NotificationCenter& center);

  // Over the process-wide client, main queue and notification center.
  static CustomTranslationManager& shared();

  // Sends one request for all texts; `completion` runs once on the main
  // queue unless the returned task is cancelled (null when nothing was sent:
  // the completion then carries the error, still asynchronously).
  std::shared_ptr<HttpTask> translate(const std::vector<std::string>& texts, const std::string& sourceCode,
                                      const std::string& targetCode, const TranslationCustomConfig& config,
                                      OutcomeCompletion completion);
  // Like translate, but a failure posts "TranslationEngineFailed" with its
  // reason once and completes with an empty list. Nothing is retried.
  void translateBatch(const std::vector<std::string>& texts, const std::string& sourceCode,
                      const std::string& targetCode, const TranslationCustomConfig& config, Completion completion);

  // The request of the provider's format; an error for an endpoint that is
  // no http(s) URL or texts that cannot be serialised. `salt` signs baidu
  // requests.
  static std::variant<HttpRequest, TranslationError> makeRequest(const std::vector<std::string>& texts,
                                                                 const std::string& sourceCode,
                                                                 const std::string& targetCode,
                                                                 const TranslationCustomConfig& config, int salt);
  // Reads a finished exchange of `provider` for `texts`.
  static TranslationOutcome parseReply(TranslationProvider provider, const std::vector<std::string>& texts,
                                       const HttpResult& result);

 private:
  int nextSalt() const;

  HttpClient& client_;
  MainQueue& mainQueue_;
  NotificationCenter& center_;
  const Options options_;
};

}  // namespace mivela
