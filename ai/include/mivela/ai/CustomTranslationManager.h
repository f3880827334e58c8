#pragma once
// The client of the cloud translation providers (google, baidu, gemini,
// custom): a list of texts in one request of the provider's format, the reply
// as (source, translation) pairs. translateBatch also reports a failure once
// as "TranslationEngineFailed". Main thread; completions run there. No URL
// or key is logged.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mivela/ai/CustomAPIManager.h"
#include "mivela/core/TranslationCustomConfig.h"

namespace mivela {

class HttpClient;
class MainQueue;

// The first three are required; the HTTP client and the main queue must
// outlive the manager.
struct CustomTranslationManagerServices {
  HttpClient* http = nullptr;
  MainQueue* mainQueue = nullptr;
  // Posts "TranslationEngineFailed" with the reason
  // (SharedUserDefaults::postTranslationEngineFailed).
  std::function<void(std::string)> postEngineFailed = nullptr;
  // Baidu's salt, 100000 to 999999; null: uniformly random.
  std::function<std::uint32_t()> salt = nullptr;
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

class CustomTranslationManager {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  static constexpr std::string_view kDomain = "CustomTranslationManager";
  static constexpr std::string_view kGeminiDomain = "CustomTranslationManager.Gemini";

  // Throws std::invalid_argument when a required collaborator is missing.
  explicit CustomTranslationManager(CustomTranslationManagerServices services);

  void translate(const std::vector<std::string>& texts, const std::string& source, const std::string& target,
                 const TranslationCustomConfig& config, std::function<void(AIResult<Pairs>)> completion);
  // Never fails: a failure posts "api_auth" (401, 403) or "api_network" and
  // completes with an empty list.
  void translateBatch(const std::vector<std::string>& texts, const std::string& source, const std::string& target,
                      const TranslationCustomConfig& config, std::function<void(Pairs)> completion);

  static std::string md5Hex(std::string_view text);
  static std::string baiduLanguageCode(std::string_view code);
  // Every byte outside A-Z a-z 0-9 "-_.~" as "%XX".
  static std::string percentEncode(std::string_view text);
  // "name=" + the percent-encoded value, one per entry; names as they are.
  static std::vector<std::string> formURLEncodedPairs(const std::map<std::string, std::string>& fields);
  // The request URL text (for google with the key appended, encoded).
  static std::string requestURL(const TranslationCustomConfig& config);

 private:
  const CustomTranslationManagerServices services_;
};

}  // namespace mivela
