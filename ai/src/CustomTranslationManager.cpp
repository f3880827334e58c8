/*
 * Sends texts to a translation provider over HTTP and turns the reply into pairs of original and
 * translated text. translate() builds the request in the provider's own format and picks the
 * parser for the reply: parseGeminiReply for chat-style replies, parseReply for the others. Both
 * parsers return an AIResult that holds either pairs or an error with a domain and a code.
 * translateBatch() wraps translate() for callers that need only pairs: it reports a failure
 * through postEngineFailed and then completes with an empty list.
 */
#include "mivela/ai/CustomTranslationManager.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>

#include "mivela/core/GenericTranslationResponse.h"
#include "mivela/core/HttpFailureText.h"
#include "mivela/core/OpenAIResponse.h"
#include "mivela/platform/BoundedQuote.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {

namespace {

using json = nlohmann::json;

// Gives transport failures the numeric codes of Foundation's NSURLError family, such as -1001 for
// a timeout. Kinds without a case of their own become -1004, cannot connect to host. Both parsers
// handle the HTTP status kind before calling this, because there the status itself is the code.
AIError transportError(const HttpError& error) {
  switch (error.kind) {
    case HttpError::Kind::badURL:
      return {std::string(CustomAPIManager::kURLErrorDomain), -1000, localizedHttpFailure(error)};
    case HttpError::Kind::timeout:
      return {std::string(CustomAPIManager::kURLErrorDomain), -1001, localizedHttpFailure(error)};
    case HttpError::Kind::cancelled:
      return {std::string(CustomAPIManager::kURLErrorDomain), -999, localizedHttpFailure(error)};
    default:
      return {std::string(CustomAPIManager::kURLErrorDomain), -1004, localizedHttpFailure(error)};
  }
}

// At most about 1 KiB of another party's text, or nothing when that is not UTF-8.
std::string validUtf8OrEmpty(const std::string& text) {
  try {
    std::string quoted = unicode_text::boundedQuote(text);
    // dump() serves as the UTF-8 check: its default strict handler throws on an invalid byte
    // sequence, and the catch turns that into an empty string.
    static_cast<void>(json(quoted).dump());
    return quoted;
  } catch (const json::exception&) {
    return {};
  }
}

using unicode_text::trimmed;

AIResult<CustomTranslationManager::Pairs> parseGeminiReply(const HttpResult& result,
                                                           const std::vector<std::string>& texts) {
  // The HTTP status becomes the error code, which is how translateBatch() can later tell 401 and
  // 403 from other failures.
  if (result.error && result.error->kind == HttpError::Kind::httpStatus) {
    return {.value = std::nullopt,
            .error = {std::string(CustomTranslationManager::kGeminiDomain), result.error->status,
                      validUtf8OrEmpty(result.error->body)}};
  }
  if (result.error) return {.value = std::nullopt, .error = transportError(*result.error)};
  const auto reply = OpenAIResponse::decode(result.response.body);
  if (!reply.ok()) return {.value = std::nullopt, .error = {"JSONDecoding", 4864, reply.error}};
  const std::string content = reply.value->choices.empty() ? "" : reply.value->choices.front().message.content;
  // With exceptions off, text that is not JSON gives a discarded value, for which is_array() is
  // false, so prose or an empty reply falls through to the cases below. An empty array passes
  // all_of and yields no pairs.
  const auto items = json::parse(content, nullptr, false);
  if (items.is_array() && std::all_of(items.begin(), items.end(), [](const json& item) {
        return item.is_object() && item.contains("original") && item["original"].is_string() &&
               item.contains("translated") && item["translated"].is_string();
      })) {
    CustomTranslationManager::Pairs pairs;
    for (const auto& item : items) pairs.emplace_back(item["original"].get<std::string>(), item["translated"].get<std::string>());
    return {.value = std::move(pairs), .error = {}};
  }
  // For a single text the whole content is taken as its translation, so a model that ignored the
  // requested JSON form is still usable. With several texts nothing tells which part belongs to
  // which, so the result is a success without pairs, and translateBatch() reports no engine
  // failure for it.
  if (texts.size() == 1) return {.value = CustomTranslationManager::Pairs{{texts[0], trimmed(content)}}, .error = {}};
  return {.value = CustomTranslationManager::Pairs{}, .error = {}};
}

// Baidu answers a refused key or signature with HTTP 200 and an error code:
// 52003 (unauthorised user), 54001 (bad signature), 58000 (address not
// allowed) and 90107 (authentication not in effect) are the account's fault,
// reported as HTTP 401 so they read as an authentication failure; other
// codes (timeouts, system errors, limits) stay failures of the service.
std::optional<AIError> baiduAuthenticationError(const std::string& body) {
  // A plain search spares ordinary replies a second parse. A translation that merely contains the
  // word gets past it but is stopped by the check for a top-level field.
  if (body.find("error_code") == std::string::npos) return std::nullopt;
  const auto reply = json::parse(body, nullptr, false);
  if (!reply.is_object() || !reply.contains("error_code")) return std::nullopt;
  const auto& field = reply["error_code"];
  // The code may come as a string or as an integer: "54001" and 54001 give the same text here.
  // Other types give an empty code, which matches nothing.
  std::string code = field.is_string() ? field.get<std::string>() : field.is_number_integer() ? field.dump() : "";
  if (code != "52003" && code != "54001" && code != "58000" && code != "90107") return std::nullopt;
  return AIError{std::string(CustomTranslationManager::kDomain), 401, "Baidu error " + code};
}

AIResult<CustomTranslationManager::Pairs> parseReply(const HttpResult& result, const std::vector<std::string>& texts) {
  if (result.error && result.error->kind == HttpError::Kind::httpStatus) {
    return {.value = std::nullopt,
            .error = {std::string(CustomTranslationManager::kDomain), result.error->status,
                      "HTTP Status Code " + std::to_string(result.error->status)}};
  }
  if (result.error) return {.value = std::nullopt, .error = transportError(*result.error)};
  // This has to come before decoding: the refusal arrives with a success status and would
  // otherwise not end as code 401.
  if (auto refused = baiduAuthenticationError(result.response.body)) return {.value = std::nullopt, .error = *refused};
  const auto reply = GenericTranslationResponse::decode(result.response.body);
  if (!reply.ok()) return {.value = std::nullopt, .error = {"JSONDecoding", 4864, reply.error}};
  std::vector<std::string> translations;
  // The first shape present wins: a plain list, then a nested data object, then trans_result with
  // its dst fields.
  if (reply.value->translations) {
    translations = *reply.value->translations;
  } else if (reply.value->data) {
    for (const auto& item : reply.value->data->translations) translations.push_back(item.translatedText);
  } else if (reply.value->trans_result) {
    for (const auto& item : *reply.value->trans_result) translations.push_back(item.dst);
  } else {
    return {.value = std::nullopt,
            .error = {std::string(CustomTranslationManager::kDomain), -1, "Invalid API response format"}};
  }
  CustomTranslationManager::Pairs pairs;
  // Translations are matched by position. With three texts and two translations the third text is
  // paired with itself, so there is one pair for each text; surplus translations are ignored.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    pairs.emplace_back(texts[i], i < translations.size() ? translations[i] : texts[i]);
  }
  return {.value = std::move(pairs), .error = {}};
}

}  // namespace

CustomTranslationManager::CustomTranslationManager(CustomTranslationManagerServices services)
    : services_(std::move(services)) {
  // A missing required service fails here rather than at the first request. The salt function is
  // optional, as translate() has a random fallback.
  if (!services_.http || !services_.mainQueue || !services_.postEngineFailed) {
    throw std::invalid_argument("the translation client needs the HTTP client, the main queue and the failure report");
  }
}

// Returns lowercase hex, two digits per byte with the high half first, so the 16 bytes of an MD5
// digest give 32 characters.
std::string CustomTranslationManager::md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

// Codes are matched whole: zh-Hant gives cht, while a code outside the table, such as en, passes
// through unchanged.
std::string CustomTranslationManager::baiduLanguageCode(std::string_view code) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"zh-Hans", "zh"}, {"zh-CN", "zh"},   {"zh-Hant", "cht"}, {"zh-TW", "cht"}, {"zh-HK", "cht"}, {"ja", "jp"},
      {"ko", "kor"},     {"fr", "fra"},     {"es", "spa"},      {"ar", "ara"},    {"vi", "vie"},
  };
  const auto it = table.find(code);
  return it == table.end() ? std::string(code) : it->second;
}

std::string CustomTranslationManager::percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The range test comes first so that bytes of a multi-byte UTF-8 character never reach
    // isalnum, whose answer for them depends on the locale. They are escaped one by one: é, the
    // bytes C3 A9, becomes %C3%A9. A space becomes %20.
    if ((byte < 0x80 && std::isalnum(byte) != 0) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// Only values are encoded; names are written as given, so they must need no escaping. The map
// yields the pairs sorted by name.
std::vector<std::string> CustomTranslationManager::formURLEncodedPairs(const std::map<std::string, std::string>& fields) {
  std::vector<std::string> pairs;
  for (const auto& [name, value] : fields) pairs.push_back(name + "=" + percentEncode(value));
  return pairs;
}

std::string CustomTranslationManager::requestURL(const TranslationCustomConfig& config) {
  std::string url = config.endpoint;
  // Only Google takes its key in the URL. An endpoint that already contains key= is left alone, so
  // it does not get a second one. Otherwise an endpoint with a query gains &key=... and one
  // without gains ?key=...
  if (config.provider == TranslationProvider::google && !config.apiKey.empty() &&
      url.find("key=") == std::string::npos) {
    // The key goes into the URL encoded, so no character of it can change the URL.
    url += url.find('?') != std::string::npos ? "&" : "?";
    url += "key=" + percentEncode(config.apiKey);
  }
  return url;
}

void CustomTranslationManager::translate(const std::vector<std::string>& texts, const std::string& source,
                                         const std::string& target, const TranslationCustomConfig& config,
                                         std::function<void(AIResult<Pairs>)> completion) {
  // A source language set in the configuration overrides the caller's; auto leaves the caller's in
  // force.
  const std::string effectiveSource = config.sourceLanguage != "auto" ? config.sourceLanguage : source;
  HttpRequest request{.method = "POST", .url = requestURL(config), .headers = {}, .body = {},
                      .timeout = services_.timeout};
  // With the replace handler, invalid UTF-8 in a text becomes U+FFFD; the default handler would
  // throw while the body is being built.
  const auto handler = json::error_handler_t::replace;
  switch (config.provider) {
    case TranslationProvider::gemini: {
      const std::string model = config.modelName && !config.modelName->empty() ? *config.modelName : "gemini-3.5-flash";
      const std::string system = "You are a fast professional translator. Translate each input string from '" +
                                 effectiveSource + "' to '" + target +
                                 "'. Output strictly JSON array of objects: [{\"original\":\"...\", "
                                 "\"translated\":\"...\"}]. Do not generate thinking process, reasoning, or markdown "
                                 "wrappers. Output JSON directly and immediately.";
      // The texts travel as a JSON array serialised into the string of the user message, so quotes
      // and line breaks inside a text cannot blur where it ends. The low temperature keeps replies
      // from varying much.
      const json body = {{"model", model},
                         {"messages", json::array({{{"role", "system"}, {"content", system}},
                                                   {{"role", "user"}, {"content", json(texts).dump(-1, ' ', false, handler)}}})},
                         {"temperature", 0.1}};
      request.body = body.dump(-1, ' ', false, handler);
      request.headers = {{"Authorization", "Bearer " + config.apiKey}, {"Content-Type", "application/json"}};
      break;
    }
    case TranslationProvider::baidu: {
      // An injected salt function takes precedence; otherwise the salt is a six-digit number from
      // a generator seeded once.
      const std::uint32_t salt = services_.salt ? services_.salt() : [] {
        static std::mt19937 random{std::random_device{}()};
        return std::uniform_int_distribution<std::uint32_t>(100000, 999999)(random);
      }();
      std::string q;
      // Baidu translates q line by line, so joining the texts with line breaks lets parseReply
      // match the returned items by position.
      for (std::size_t i = 0; i < texts.size(); ++i) q += (i > 0 ? "\n" : "") + texts[i];
      const std::string appId = config.appId.value_or("");
      const std::string saltText = std::to_string(salt);
      // The signature covers the raw q, before percent encoding, and the same salt text that is
      // sent. Signing the encoded form or drawing a second salt would make Baidu refuse the
      // request.
      const auto pairs = formURLEncodedPairs({{"q", q},
                                              {"from", baiduLanguageCode(effectiveSource)},
                                              {"to", baiduLanguageCode(target)},
                                              {"appid", appId},
                                              {"salt", saltText},
                                              {"sign", md5Hex(appId + q + saltText + config.apiKey)}});
      for (std::size_t i = 0; i < pairs.size(); ++i) request.body += (i > 0 ? "&" : "") + pairs[i];
      request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
      break;
    }
    case TranslationProvider::google:
    case TranslationProvider::custom: {
      // Both providers take the same body and differ in the key: a custom server gets it as a
      // bearer header, Google through requestURL().
      const json body = {{"q", texts}, {"source", effectiveSource}, {"target", target}, {"format", "text"}};
      request.body = body.dump(-1, ' ', false, handler);
      if (config.provider == TranslationProvider::custom && !config.apiKey.empty()) {
        request.headers.emplace_back("Authorization", "Bearer " + config.apiKey);
      }
      request.headers.emplace_back("Content-Type", "application/json");
      break;
    }
  }
  const bool gemini = config.provider == TranslationProvider::gemini;
  services_.http->send(std::move(request), [gemini, texts, completion = std::move(completion)](HttpResult result) {
    completion(gemini ? parseGeminiReply(result, texts) : parseReply(result, texts));
  });
}

void CustomTranslationManager::translateBatch(const std::vector<std::string>& texts, const std::string& source,
                                              const std::string& target, const TranslationCustomConfig& config,
                                              std::function<void(Pairs)> completion) {
  translate(texts, source, target, config, [this, completion = std::move(completion)](AIResult<Pairs> result) {
    if (result.ok()) {
      completion(std::move(*result.value));
      return;
    }
    // 401 and 403 count as a key problem, which includes the Baidu refusals mapped to 401.
    // Timeouts, decoding errors and other statuses are reported as api_network.
    const std::string reason = result.error.code == 401 || result.error.code == 403 ? "api_auth" : "api_network";
    services_.postEngineFailed(reason);
    // The completion runs on failure too, so a caller waiting for the reply can mark its texts as
    // failed.
    completion({});
  });
}

}  // namespace mivela
