#include "mivela/ai/CustomTranslationManager.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <random>

#include "mivela/ai/FormURLEncoding.h"
#include "mivela/core/GenericTranslationResponse.h"
#include "mivela/core/OpenAIResponse.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kDomain = "CustomTranslationManager";
constexpr std::string_view kGeminiDomain = "CustomTranslationManager.Gemini";

TranslationError serialisationError(const std::exception& error) {
  return {"Serialization", 1, std::string("The request could not be serialised: ") + error.what()};
}

TranslationError decodingError(const std::string& why) { return {"Decoding", 1, why}; }

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string result;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) result += separator;
    result += texts[i];
  }
  return result;
}

std::string trimmedWhitespace(const std::string& text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string geminiSystemPrompt(const std::string& source, const std::string& target) {
  return "You are a fast professional translator. Translate each input string from '" + source + "' to '" + target +
         "'. Output strictly JSON array of objects: [{\"original\":\"...\", \"translated\":\"...\"}]. Do not "
         "generate thinking process, reasoning, or markdown wrappers. Output JSON directly and immediately.";
}

HttpRequest geminiRequest(HttpRequest request, const std::vector<std::string>& texts, const std::string& source,
                          const std::string& target, const TranslationCustomConfig& config) {
  const std::string model =
      config.modelName && !config.modelName->empty() ? *config.modelName : std::string(CustomTranslationManager::kDefaultGeminiModel);
  std::string userMessage;
  try {
    userMessage = Json(texts).dump();
  } catch (const Json::exception&) {
    userMessage = joined(texts, "\n");
  }
  const Json body = {
      {"model", model},
      {"messages", Json::array({{{"role", "system"}, {"content", geminiSystemPrompt(source, target)}},
                                {{"role", "user"}, {"content", userMessage}}})},
      {"temperature", 0.1},
  };
  request.body = body.dump();  // throws for text that is not UTF-8
  request.headers = {{"Authorization", "Bearer " + config.apiKey}, {"Content-Type", "application/json"}};
  return request;
}

HttpRequest baiduRequest(HttpRequest request, const std::vector<std::string>& texts, const std::string& source,
                         const std::string& target, const TranslationCustomConfig& config, int salt) {
  const std::string appId = config.appId.value_or("");
  const std::string saltText = std::to_string(salt);
  const std::string q = joined(texts, "\n");
  // The sign covers the raw fields; only the body is encoded.
  const std::string sign = md5Hex(appId + q + saltText + config.apiKey);
  request.body = joined(formURLEncodedPairs({{"q", q},
                                             {"from", baiduLanguageCode(source)},
                                             {"to", baiduLanguageCode(target)},
                                             {"appid", appId},
                                             {"salt", saltText},
                                             {"sign", sign}}),
                        "&");
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  return request;
}

HttpRequest jsonRequest(HttpRequest request, const std::vector<std::string>& texts, const std::string& source,
                        const std::string& target, const TranslationCustomConfig& config) {
  const Json body = {{"q", texts}, {"source", source}, {"target", target}, {"format", "text"}};
  request.body = body.dump();
  if (config.provider == TranslationProvider::custom && !config.apiKey.empty()) {
    request.headers.emplace_back("Authorization", "Bearer " + config.apiKey);
  }
  request.headers.emplace_back("Content-Type", "application/json");
  return request;
}

TranslationError transportError(const HttpError& error) {
  switch (error.kind) {
    case HttpError::Kind::badURL:
      return {"URLError", -1000, error.message};
    case HttpError::Kind::timeout:
      return {"URLError", -1001, error.message};
    case HttpError::Kind::cancelled:
      return {"URLError", -999, error.message};
    default:
      return {"URLError", -1004, error.message};
  }
}

TranslationOutcome parseGeminiReply(const std::vector<std::string>& texts, const std::string& body) {
  const auto response = OpenAIResponse::decode(body);
  if (!response) return {decodingError(response.error)};
  const std::string content = response.value->choices.empty() ? std::string() : response.value->choices[0].message.content;
  TranslationOutcome outcome;
  try {
    const Json items = Json::parse(content);
    if (items.is_array()) {
      for (const Json& item : items) {
        outcome.pairs.push_back({item.at("original").get<std::string>(), item.at("translated").get<std::string>()});
      }
      return outcome;
    }
  } catch (const Json::exception&) {
  }
  outcome.pairs.clear();
  // Plain text answers a single text; an empty one answers nothing.
  if (texts.size() == 1) {
    std::string translation = trimmedWhitespace(content);
    if (!translation.empty()) outcome.pairs.push_back({texts.front(), std::move(translation)});
  }
  return outcome;
}

TranslationOutcome parseGenericReply(const std::vector<std::string>& texts, const std::string& body) {
  const auto response = GenericTranslationResponse::decode(body);
  if (!response) return {decodingError(response.error)};
  std::vector<std::string> translations;
  if (response.value->translations) {
    translations = *response.value->translations;
  } else if (response.value->data) {
    for (const auto& item : response.value->data->translations) translations.push_back(item.translatedText);
  } else if (response.value->trans_result) {
    for (const auto& item : *response.value->trans_result) translations.push_back(item.dst);
  } else {
    return {TranslationError{std::string(kDomain), -1, "Invalid API response format"}};
  }
  TranslationOutcome outcome;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    outcome.pairs.push_back({texts[i], i < translations.size() ? translations[i] : texts[i]});
  }
  return outcome;
}

}  // namespace

std::string translationFailureReason(const TranslationError& error) {
  return error.code == 401 || error.code == 403 ? "api_auth" : "api_network";
}

std::string md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

std::string baiduLanguageCode(std::string_view code) {
  if (code == "zh-Hans" || code == "zh-CN") return "zh";
  if (code == "zh-Hant" || code == "zh-TW" || code == "zh-HK") return "cht";
  if (code == "ja") return "jp";
  if (code == "ko") return "kor";
  if (code == "fr") return "fra";
  if (code == "es") return "spa";
  if (code == "ar") return "ara";
  if (code == "vi") return "vie";
  return std::string(code);
}

CustomTranslationManager::CustomTranslationManager(HttpClient& client, MainQueue& mainQueue, NotificationCenter& center,
                                                   Options options)
    : client_(client), mainQueue_(mainQueue), center_(center), options_(std::move(options)) {}

CustomTranslationManager::CustomTranslationManager(HttpClient& client, MainQueue& mainQueue, NotificationCenter& center)
    : CustomTranslationManager(client, mainQueue, center, Options{}) {}

CustomTranslationManager& CustomTranslationManager::shared() {
  static auto* instance =
      new CustomTranslationManager(HttpClient::shared(), MainQueue::shared(), NotificationCenter::shared());
  return *instance;
}

int CustomTranslationManager::nextSalt() const {
  if (options_.salt) return options_.salt();
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(100000, 999999)(generator);
}

std::variant<HttpRequest, TranslationError> CustomTranslationManager::makeRequest(
    const std::vector<std::string>& texts, const std::string& sourceCode, const std::string& targetCode,
    const TranslationCustomConfig& config, int salt) {
  std::string url = config.endpoint;
  if (config.provider == TranslationProvider::google && !config.apiKey.empty() &&
      url.find("key=") == std::string::npos) {
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += "key=" + percentEncoded(config.apiKey);
  }
  if (!HttpClient::isValidURL(url)) return TranslationError{"URLError", -1000, "The endpoint is not a valid URL."};
  const std::string source = config.sourceLanguage != "auto" ? config.sourceLanguage : sourceCode;

  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  try {
    switch (config.provider) {
      case TranslationProvider::gemini:
        return geminiRequest(std::move(request), texts, source, targetCode, config);
      case TranslationProvider::baidu:
        return baiduRequest(std::move(request), texts, source, targetCode, config, salt);
      case TranslationProvider::google:
      case TranslationProvider::custom:
        return jsonRequest(std::move(request), texts, source, targetCode, config);
    }
  } catch (const Json::exception& error) {
    return serialisationError(error);
  }
  return TranslationError{"Serialization", 1, "Unknown provider."};
}

TranslationOutcome CustomTranslationManager::parseReply(TranslationProvider provider,
                                                        const std::vector<std::string>& texts,
                                                        const HttpResult& result) {
  const bool gemini = provider == TranslationProvider::gemini;
  if (result.error) {
    if (result.error->kind != HttpError::Kind::httpStatus) return {transportError(*result.error)};
    const int status = result.error->status;
    if (gemini) return {TranslationError{std::string(kGeminiDomain), status, result.error->body}};
    return {TranslationError{std::string(kDomain), status, "HTTP Status Code " + std::to_string(status)}};
  }
  return gemini ? parseGeminiReply(texts, result.response.body) : parseGenericReply(texts, result.response.body);
}

std::shared_ptr<HttpTask> CustomTranslationManager::translate(const std::vector<std::string>& texts,
                                                              const std::string& sourceCode,
                                                              const std::string& targetCode,
                                                              const TranslationCustomConfig& config,
                                                              OutcomeCompletion completion) {
  auto request = makeRequest(texts, sourceCode, targetCode, config, nextSalt());
  if (auto* error = std::get_if<TranslationError>(&request)) {
    mainQueue_.post([completion = std::move(completion), error = std::move(*error)] { completion({error}); });
    return nullptr;
  }
  auto& ready = std::get<HttpRequest>(request);
  ready.timeout = options_.timeout;
  return client_.send(std::move(ready), [provider = config.provider, texts, completion = std::move(completion)](
                                            HttpResult result) { completion(parseReply(provider, texts, result)); });
}

void CustomTranslationManager::translateBatch(const std::vector<std::string>& texts, const std::string& sourceCode,
                                              const std::string& targetCode, const TranslationCustomConfig& config,
                                              Completion completion) {
  translate(texts, sourceCode, targetCode, config,
            [this, provider = config.provider, completion = std::move(completion)](TranslationOutcome outcome) {
              if (outcome.error) {
                // The domain and code only: a reply body may echo the request.
                logLine("[CustomTranslationManager] ❌ " + std::string(rawValue(provider)) + " 翻译失败: " +
                        outcome.error->domain + " " + std::to_string(outcome.error->code));
                SharedUserDefaults::postTranslationEngineFailed(translationFailureReason(*outcome.error), mainQueue_,
                                                                center_);
                outcome.pairs.clear();
              }
              mainQueue_.post([completion, pairs = std::move(outcome.pairs)] { completion(pairs); });
            });
}

}  // namespace mivela
