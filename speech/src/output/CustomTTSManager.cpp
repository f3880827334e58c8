/*
 * Turns text into audio bytes through one of four HTTP speech services and reports the outcome
 * through a completion. synthesize picks the provider, whose method builds a POST request with a
 * reply size capped by replyBound. The reply handler first lets takeFailure deal with a failed
 * request, then turns the body into audio or an error. Baidu needs a token before the synthesis,
 * so its two requests share one ChainTask and a single handle cancels whichever is current.
 * tokenCache_ spares the token request while a stored token is still valid.
 */
#include "mivela/speech/CustomTTSManager.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "Base64.h"
#include "mivela/core/BaiduTTSError.h"
#include "mivela/core/BaiduTTSTokenResponse.h"
#include "mivela/core/FormURLEncoding.h"
#include "mivela/core/HttpFailureText.h"
#include "mivela/core/GoogleTTSResponse.h"
#include "mivela/core/Sha256.h"
#include "mivela/core/UUID.h"
#include "mivela/platform/BoundedQuote.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UnicodeText.h"
#include "mivela/speech/AudioPlayer.h"
#include "WAVFile.h"

using nlohmann::json;

namespace mivela {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
  // above 127 are where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

CustomTTSError providerError(std::string domain, std::int64_t code, std::string description) {
  return CustomTTSError{std::move(domain), code, std::move(description), std::nullopt};
}

// Unlike providerError, this keeps the HttpError itself in the result, so a caller can still see
// the transport failure behind the text.
CustomTTSError passedOn(const HttpError& error) {
  return CustomTTSError{"HttpClient", static_cast<std::int64_t>(error.kind), localizedHttpFailure(error), error};
}

CustomTTSError decodingError(std::string why) { return providerError("JSONDecoding", -1, std::move(why)); }

// A body quoted in a description: at most about 1 KiB of it as UTF-8, or
// empty when it is not UTF-8.
std::string quotedBody(const std::string& body) {
  // dump() runs only for its check: nlohmann json throws on text that is not valid UTF-8, and the
  // catch turns that into an empty quote.
  try {
    std::string quoted = unicode_text::boundedQuote(body);
    (void)json(quoted).dump();
    return quoted;
  } catch (const json::exception&) {
    return {};
  }
}

// The completion of a request whose non-2xx replies become the provider's
// error (`describe` gives the description from status and body).
using StatusDescription = std::function<std::string(int status, const std::string& body)>;

// Returns true when the request failed and the completion has already been called, so the caller
// must return at once or it would complete twice. On false the completion is untouched and the
// response can be read.
bool takeFailure(const HttpResult& result, const std::string& domain, const StatusDescription& describe,
                 const CustomTTSManager::Completion& completion) {
  if (result.ok()) return false;
  const HttpError& error = *result.error;
  if (error.kind == HttpError::Kind::httpStatus) {
    // The HTTP status becomes the error code, so a 401 from Google arrives as code 401 in the
    // domain "CustomTTSManager.Google".
    completion(CustomTTSResult{std::nullopt, providerError(domain, error.status, describe(error.status, error.body))});
  } else {
    completion(CustomTTSResult{std::nullopt, passedOn(error)});
  }
  return true;
}

std::string withQuotedBody(int status, const std::string& body) {
  return "HTTP " + std::to_string(status) + ": " + quotedBody(body);
}

// Drops the fraction and limits the result to low..high: with 0 and 15, 5.9 gives 5, -3 gives 0
// and 40 gives 15.
std::int64_t clampedInteger(double value, std::int64_t low, std::int64_t high) {
  // Infinity gives the nearer limit. NaN compares false with 0 and so gives low.
  if (!std::isfinite(value)) return value > 0 ? high : low;
  // The inner clamp comes before the cast because converting a double outside the int64 range is
  // undefined; 1e20 becomes 1e15 first, then high.
  return std::clamp(static_cast<std::int64_t>(std::clamp(std::trunc(value), -1e15, 1e15)), low, high);
}

}  // namespace

// Several requests behind one handle (Baidu's token, then its synthesis).
class CustomTTSManager::ChainTask final : public HttpTask {
 public:
  // The flag outlives the current request, so a cancel that falls between two requests still stops
  // the second.
  void cancel() override {
    cancelled_ = true;
    if (current_) current_->cancel();
  }
  bool isCancelled() const override { return cancelled_; }
  void setCurrent(std::shared_ptr<HttpTask> task) {
    current_ = std::move(task);
    // A request set after the cancel is cancelled straight away.
    if (cancelled_ && current_) current_->cancel();
  }

 private:
  bool cancelled_ = false;
  std::shared_ptr<HttpTask> current_;
};

TTSTokenCache::TTSTokenCache(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

std::string TTSTokenCache::credentialKey(std::string_view clientId, std::string_view secret) {
  // The cache key holds a digest of the secret instead of its text. The newline keeps the client
  // id apart from the digest.
  return std::string(clientId) + "\n" + sha256HexText(sha256Digest(secret));
}

// Holds one token at a time; storing for other credentials replaces the earlier entry.
void TTSTokenCache::store(std::string_view clientId, std::string_view secret, std::string token,
                          std::int64_t lifetimeSeconds) {
  key_ = credentialKey(clientId, secret);
  token_ = std::move(token);
  // The token counts as expired a minute early, so that it does not run out while a synthesis is
  // under way. A lifetime of 3600 s is used for 3540 s, and one of 60 s or less is never reused.
  expirationDate_ = clock_->now() + std::chrono::seconds(lifetimeSeconds - 60);
}

std::optional<std::string> TTSTokenCache::validToken(std::string_view clientId, std::string_view secret) const {
  if (!token_ || token_->empty() || !expirationDate_) return std::nullopt;
  // Changed credentials miss the cache even while the stored token is still fresh.
  if (key_ != credentialKey(clientId, secret)) return std::nullopt;
  if (clock_->now() < *expirationDate_) return token_;
  return std::nullopt;
}

CustomTTSManager::CustomTTSManager(HttpClient& http, MainQueue& mainQueue, std::shared_ptr<Clock> clock,
                                   CustomTTSManagerOptions options)
    : http_(http), mainQueue_(mainQueue), clock_(clock), options_(std::move(options)), tokenCache_(clock) {}

// Gives the largest reply accepted from a provider: 60 seconds of audio at the highest expected
// rate, enlarged for base64 where the audio arrives inside JSON, plus 64 KiB for whatever
// surrounds it.
std::size_t CustomTTSManager::replyBound(TTSProvider provider, std::string_view audioFormat) {
  constexpr std::size_t kSeconds = 60;
  constexpr std::size_t kCompressedBytesPerSecond = 320000 / 8;
  constexpr std::size_t kEnvelope = 64u << 10;
  const std::string format = lower(audioFormat);
  const bool compressed = format == "mp3" || format == "ogg_opus" || format == "opus" || format == "aac" ||
                          format == "mulaw" || format == "alaw";
  // Two bytes for each 16-bit mono sample.
  const auto pcm = [](std::size_t rate) { return rate * 2; };
  // An unrecognised format counts as uncompressed 48 kHz, which gives the larger bound: 96000
  // bytes a second against 40000.
  std::size_t perSecond = compressed ? kCompressedBytesPerSecond : pcm(48000);
  bool base64 = false;
  switch (provider) {
    case TTSProvider::google:
      base64 = true;  // "audioContent" in a JSON reply
      break;
    case TTSProvider::baidu:
      if (!compressed) perSecond = pcm(16000);
      break;
    case TTSProvider::gemini:
      perSecond = pcm(24000);  // raw samples, base64 in a JSON reply
      base64 = true;
      break;
    case TTSProvider::custom:
      break;
  }
  const std::size_t audio = perSecond * kSeconds;
  // Base64 turns every three bytes, or a final part of three, into four characters. Gemini: 48000
  // * 60 = 2880000 bytes become 3840000 characters, and the envelope makes 3905536.
  return (base64 ? (audio + 2) / 3 * 4 : audio) + kEnvelope;
}

HttpRequest CustomTTSManager::postRequest(std::string url) const {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.timeout = options_.timeout;
  return request;
}

// Reports an error through the main queue rather than from inside the call, so the caller gets its
// handle first. Cancelling that handle before the queued work runs suppresses the completion.
std::shared_ptr<HttpTask> CustomTTSManager::failSoon(CustomTTSError error, Completion completion) {
  auto chain = std::make_shared<ChainTask>();
  mainQueue_.post([chain, error = std::move(error), completion = std::move(completion)] {
    if (!chain->isCancelled()) completion(CustomTTSResult{std::nullopt, error});
  });
  return chain;
}

std::shared_ptr<HttpTask> CustomTTSManager::synthesize(std::string text, const TTSCustomConfig& config,
                                                       Completion completion) {
  if (text.empty()) {
    return failSoon(providerError("CustomTTSManager", -1, "Input text is empty"), std::move(completion));
  }
  // The custom provider leaves the switch and is handled by the return below it, so every path out
  // of the function returns a task.
  switch (config.provider) {
    case TTSProvider::google:
      return synthesizeWithGoogle(text, config, std::move(completion));
    case TTSProvider::baidu:
      return synthesizeWithBaidu(text, config, std::move(completion));
    case TTSProvider::gemini:
      return synthesizeWithGemini(text, config, std::move(completion));
    case TTSProvider::custom:
      break;
  }
  return synthesizeWithCustom(text, config, std::move(completion));
}

// --- Google --------------------------------------------------------------------

std::string CustomTTSManager::defaultGoogleVoice(std::string_view languageCode) {
  // Lower-cased so that "zh-Hant", "zh-TW" and "zh-HK" are matched in any case; these take the
  // Taiwan voice and other Chinese codes the mainland one.
  const std::string code = lower(languageCode);
  if (code.starts_with("zh")) {
    return contains(code, "hant") || contains(code, "tw") || contains(code, "hk") ? "cmn-TW-Wavenet-A"
                                                                                   : "cmn-CN-Wavenet-A";
  }
  if (code.starts_with("en")) return "en-US-Wavenet-D";
  if (code.starts_with("ja")) return "ja-JP-Wavenet-A";
  if (code.starts_with("ko")) return "ko-KR-Wavenet-A";
  // Other languages keep the code as given: "fr-FR" becomes "fr-FR-Wavenet-A".
  return std::string(languageCode) + "-Wavenet-A";
}

std::string CustomTTSManager::googleVoiceName(std::string_view languageCode,
                                              const std::optional<std::string>& voiceName) {
  if (!voiceName || voiceName->empty()) return defaultGoogleVoice(languageCode);
  // Counts the non-empty pieces between hyphens, so doubled or trailing hyphens add nothing.
  int pieces = 0;
  bool inPiece = false;
  for (const char c : *voiceName) {
    if (c == '-') {
      inPiece = false;
    } else if (!inPiece) {
      inPiece = true;
      ++pieces;
    }
  }
  // Three or more pieces are taken as a full name: "en-US-Wavenet-D" has four and passes
  // unchanged. "Wavenet-A" has two and gets the language in front, giving "en-US-Wavenet-A" for
  // "en-US".
  if (contains(*voiceName, "-") && pieces > 2) return *voiceName;
  const std::string code = lower(languageCode);
  std::string prefix;
  if (code.starts_with("zh")) {
    prefix = contains(code, "hant") || contains(code, "tw") || contains(code, "hk") ? "cmn-TW" : "cmn-CN";
  } else {
    prefix = std::string(languageCode);
    // Voice names use hyphens, so "pt_BR" becomes "pt-BR".
    std::replace(prefix.begin(), prefix.end(), '_', '-');
  }
  return prefix + "-" + *voiceName;
}

std::shared_ptr<HttpTask> CustomTTSManager::synthesizeWithGoogle(const std::string& text, const TTSCustomConfig& config,
                                                                 Completion completion) {
  std::string url = config.endpoint.empty() ? options_.googleEndpoint : config.endpoint;
  // An endpoint that already carries "key=" keeps its own key. Otherwise the key is joined with
  // "&" or "?", depending on whether the URL has a query already.
  if (!config.apiKey.empty() && !contains(url, "key=")) {
    url += contains(url, "?") ? "&" : "?";
    url += "key=" + percentEncodeUnreserved(config.apiKey);
  }
  HttpRequest request = postRequest(std::move(url));
  request.maxBodyBytes = replyBound(TTSProvider::google, config.audioFormat);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = json{{"input", {{"text", text}}},
                      {"voice", {{"languageCode", config.languageCode},
                                 {"name", googleVoiceName(config.languageCode, config.voiceName)}}},
                      {"audioConfig", {{"audioEncoding", config.audioFormat},
                                       {"speakingRate", config.speakingRate},
                                       {"pitch", config.pitch}}}}
                     .dump();
  return http_.send(std::move(request), [completion = std::move(completion)](HttpResult result) {
    // The body is quoted in the error because it often says why the request was refused.
    if (takeFailure(result, "CustomTTSManager.Google", withQuotedBody, completion)) return;
    auto reply = GoogleTTSResponse::decode(result.response.body);
    if (!reply) return completion(CustomTTSResult{std::nullopt, decodingError(reply.error)});
    auto audio = decodeBase64(reply.value->audioContent);
    if (!audio) {
      return completion(CustomTTSResult{
          std::nullopt, providerError("CustomTTSManager.Google", -1, "Failed to decode base64 audioContent")});
    }
    completion(CustomTTSResult{std::move(audio), std::nullopt});
  });
}

// --- Baidu ---------------------------------------------------------------------

std::shared_ptr<HttpTask> CustomTTSManager::synthesizeWithBaidu(const std::string& text, const TTSCustomConfig& config,
                                                                Completion completion) {
  const std::string url = config.endpoint.empty() ? options_.baiduEndpoint : config.endpoint;
  // Checked before anything is sent, so a bad synthesis endpoint does not cost a token request.
  if (!HttpClient::isValidURL(url)) {
    return failSoon(passedOn(HttpError{HttpError::Kind::badURL, 0, {}, "invalid URL"}), std::move(completion));
  }
  auto chain = std::make_shared<ChainTask>();
  // Baidu's client id travels in apiKey and its secret in appId; a missing appId becomes an empty
  // secret.
  const std::string clientId = config.apiKey;
  const std::string secret = config.appId.value_or("");
  // With a cached token the token request is skipped, and the synthesis becomes the chain's first
  // request.
  if (auto token = tokenCache_.validToken(clientId, secret)) {
    // Still asynchronous, as every call is.
    mainQueue_.post([this, url, text, config, token = *token, chain, completion = std::move(completion)] {
      if (!chain->isCancelled()) sendBaiduSynthesis(url, text, config, token, chain, completion);
    });
    return chain;
  }
  // Client id and secret are percent-encoded: they are keys in a URL.
  HttpRequest request = postRequest(options_.baiduTokenEndpoint +
                                    "?grant_type=client_credentials&client_id=" + percentEncodeUnreserved(clientId) +
                                    "&client_secret=" + percentEncodeUnreserved(secret));
  // The handler stores the token and sends the second request through this, so the manager must
  // still exist when the reply arrives. It also holds the chain, which is how the synthesis ends
  // up behind the handle already returned to the caller.
  chain->setCurrent(http_.send(
      std::move(request), [this, url, text, config, clientId, secret, chain, completion](HttpResult result) {
        if (takeFailure(result, "CustomTTSManager.BaiduAuth",
                        [](int, const std::string&) { return std::string("Failed to get access token"); },
                        completion)) {
          return;
        }
        auto reply = BaiduTTSTokenResponse::decode(result.response.body);
        if (!reply) return completion(CustomTTSResult{std::nullopt, decodingError(reply.error)});
        // A successful status can still carry an error object. Its description is preferred, with
        // the short error code as the fallback.
        if (reply.value->error) {
          return completion(CustomTTSResult{
              std::nullopt, providerError("CustomTTSManager.BaiduAuth", -1,
                                          reply.value->error_description.value_or(*reply.value->error))});
        }
        // Stored before the cancel check, so even a cancelled call leaves its token for the next
        // one.
        tokenCache_.store(clientId, secret, reply.value->access_token, reply.value->expires_in);
        if (!chain->isCancelled()) sendBaiduSynthesis(url, text, config, reply.value->access_token, chain, completion);
      }));
  return chain;
}

// Sends the second step of the chain, with a token that is either cached or just received. Callers
// check for cancellation first, and setCurrent covers a cancel that comes later.
void CustomTTSManager::sendBaiduSynthesis(const std::string& url, const std::string& text,
                                          const TTSCustomConfig& config, const std::string& token,
                                          const std::shared_ptr<ChainTask>& chain, Completion completion) {
  const std::string language = lower(config.languageCode);
  // Chinese is the default: "ja-JP" gives "ja", while "fr-FR" matches none of the four prefixes
  // and stays "zh".
  std::string lan = "zh";
  for (const char* code : {"zh", "en", "ja", "ko"}) {
    if (language.starts_with(code)) lan = code;
  }
  const std::string format = lower(config.audioFormat);
  std::string cuid = UUID::random().uuidString();
  // Leaves the 32 hex digits of a fresh UUID; each request gets its own.
  std::erase(cuid, '-');
  // Speed and pitch are sent as whole numbers from 0 to 15, so a speakingRate of 1.5 is sent as 1.
  // A format other than wav or pcm falls to "3", the choice for mp3.
  const std::map<std::string, std::string> fields{
      {"tex", text},
      {"tok", token},
      {"cuid", cuid},
      {"ctp", "1"},
      {"lan", lan},
      {"spd", std::to_string(clampedInteger(config.speakingRate, 0, 15))},
      {"pit", std::to_string(clampedInteger(config.pitch, 0, 15))},
      {"per", config.voiceName.value_or("1")},
      {"aue", format == "wav" ? "6" : format == "pcm" ? "4" : "3"},
  };
  std::string body;
  // The separator goes before every pair but the first.
  for (const std::string& pair : formURLEncodedPairs(fields)) body += (body.empty() ? "" : "&") + pair;
  HttpRequest request = postRequest(url);
  request.maxBodyBytes = replyBound(TTSProvider::baidu, format);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = std::move(body);
  // Replaces the finished token request as the chain's current one, so a cancel now reaches the
  // synthesis.
  chain->setCurrent(http_.send(std::move(request), [completion = std::move(completion)](HttpResult result) {
    if (takeFailure(result, "CustomTTSManager.Baidu",
                    [](int status, const std::string&) { return "HTTP " + std::to_string(status); }, completion)) {
      return;
    }
    // Baidu reports synthesis errors as JSON with a success status, so the content type, not the
    // status, tells an error from audio.
    if (contains(result.response.header("content-type").value_or(""), "application/json")) {
      auto error = BaiduTTSError::decode(result.response.body);
      if (!error) return completion(CustomTTSResult{std::nullopt, decodingError(error.error)});
      return completion(
          CustomTTSResult{std::nullopt, providerError("CustomTTSManager.Baidu", error.value->err_no, error.value->err_msg)});
    }
    // The body is already the audio file and is moved out without copying.
    completion(CustomTTSResult{std::move(result.response.body), std::nullopt});
  }));
}

// --- Gemini --------------------------------------------------------------------

std::optional<std::int64_t> CustomTTSManager::parseSampleRate(std::string_view piece) {
  // Reads the number from one piece of a MIME type: " rate=16000" loses "rate=" and its outer
  // blanks and gives 16000.
  std::string text(piece);
  for (std::size_t at; (at = text.find("rate=")) != std::string::npos;) text.erase(at, 5);
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars does not accept a leading plus, so it is skipped by hand. The text is not empty
  // here, so reading its first character is valid.
  if (*begin == '+') ++begin;
  std::int64_t value = 0;
  const auto [at, error] = std::from_chars(begin, end, value);
  // The whole text must be a number: "24000Hz" stops before the end and gives nothing, as does a
  // value too large for 64 bits.
  if (error != std::errc() || at != end || begin == end) return std::nullopt;
  return value;
}

// Finds the sample rate in a type such as "audio/L16;codec=pcm;rate=16000", which gives 16000.
// 24000 stands in when the type is missing, has no rate or has one that cannot be read.
std::int64_t CustomTTSManager::sampleRateOfMimeType(const std::optional<std::string>& mimeType) {
  if (!mimeType) return 24000;
  std::string_view rest = *mimeType;
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    const std::string_view piece = rest.substr(0, semicolon);
    // The first piece with "rate=" decides; later ones are not looked at, even when this one
    // cannot be parsed.
    if (contains(piece, "rate=")) return parseSampleRate(piece).value_or(24000);
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return 24000;
}

std::shared_ptr<HttpTask> CustomTTSManager::synthesizeWithGemini(const std::string& text, const TTSCustomConfig& config,
                                                                 Completion completion) {
  std::string base = config.endpoint.empty() ? options_.geminiEndpoint : config.endpoint;
  while (!base.empty() && base.front() == '/') base.erase(base.begin());
  while (!base.empty() && base.back() == '/') base.pop_back();
  // An empty model or voice name is treated like a missing one, so the URL and the body never
  // carry a blank.
  const std::string model =
      config.modelName && !config.modelName->empty() ? *config.modelName : "gemini-2.5-flash-preview-tts";
  const std::string voice = config.voiceName && !config.voiceName->empty() ? *config.voiceName : "Zephyr";
  HttpRequest request =
      postRequest(base + "/" + model + ":generateContent?key=" + percentEncodeUnreserved(config.apiKey));
  request.maxBodyBytes = replyBound(TTSProvider::gemini, config.audioFormat);
  request.headers = {{"Content-Type", "application/json"}};
  request.body =
      json{{"contents", json::array({{{"parts", json::array({{{"text", text}}})}}})},
           {"generationConfig",
            {{"responseModalities", json::array({"AUDIO"})},
             {"speechConfig", {{"voiceConfig", {{"prebuiltVoiceConfig", {{"voiceName", voice}}}}}}}}}}
          .dump();
  return http_.send(std::move(request), [completion = std::move(completion)](HttpResult result) {
    if (takeFailure(result, "CustomTTSManager.Gemini", withQuotedBody, completion)) return;
    // With exceptions switched off, parse returns a discarded value for malformed JSON, which the
    // next check catches together with replies that are not objects.
    const json reply = json::parse(result.response.body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) {
      return completion(CustomTTSResult{std::nullopt, decodingError("the Gemini reply is not a JSON object")});
    }
    // Captures by reference, which works because it is only called while this handler runs.
    const auto noAudio = [&] {
      completion(CustomTTSResult{std::nullopt,
                                 providerError("CustomTTSManager.Gemini", -1, "No audio data in Gemini response")});
    };
    const auto candidates = reply.find("candidates");
    if (candidates == reply.end() || !candidates->is_array() || candidates->empty()) return noAudio();
    const json& first = candidates->front();
    // Each level is checked before it is indexed, because operator[] on a const json object
    // requires the key to exist.
    if (!first.is_object() || !first.contains("content") || !first["content"].is_object()) return noAudio();
    const json& content = first["content"];
    if (!content.contains("parts") || !content["parts"].is_array()) return noAudio();
    for (const json& part : content["parts"]) {
      // Parts without inline data, such as text, are passed over; the first part that has it
      // settles the outcome.
      if (!part.is_object() || !part.contains("inlineData") || part["inlineData"].is_null()) continue;
      const json& inline_ = part["inlineData"];
      if (!inline_.is_object() || !inline_.contains("data") || !inline_["data"].is_string()) {
        // Inline data of the wrong shape counts as a decoding error, unlike a reply with no audio
        // part at all.
        return completion(CustomTTSResult{std::nullopt, decodingError("inlineData without \"data\"")});
      }
      std::optional<std::string> mimeType;
      if (inline_.contains("mimeType") && inline_["mimeType"].is_string()) mimeType = inline_["mimeType"].get<std::string>();
      auto pcm = decodeBase64(inline_["data"].get<std::string>());
      if (!pcm) return noAudio();
      const std::int64_t rate = sampleRateOfMimeType(mimeType);
      // A WAV header stores its sizes in 32 bits, and the RIFF size is the data plus 36 bytes of
      // header, so the sum must stay below 2^32. The rate is checked before the cast to uint32,
      // where a negative one would turn into a huge value.
      if (pcm->size() + 36 >= (1ull << 32) || rate < 0 || rate > std::numeric_limits<std::int32_t>::max()) {
        return noAudio();
      }
      // Gemini sends bare samples, so a WAV header is put in front to make them a playable file.
      return completion(CustomTTSResult{WAVFile::wrap(*pcm, static_cast<std::uint32_t>(rate)), std::nullopt});
    }
    // Reached when the loop ends without finding a part that holds inline data.
    noAudio();
  });
}

// --- Custom --------------------------------------------------------------------

std::shared_ptr<HttpTask> CustomTTSManager::synthesizeWithCustom(const std::string& text, const TTSCustomConfig& config,
                                                                 Completion completion) {
  HttpRequest request = postRequest(config.endpoint);
  request.maxBodyBytes = replyBound(TTSProvider::custom, config.audioFormat);
  request.headers = {{"Content-Type", "application/json"}};
  // Without a key no Authorization header is sent, so a server that needs none can be used.
  if (!config.apiKey.empty()) request.headers.emplace_back("Authorization", "Bearer " + config.apiKey);
  request.body = json{{"text", text},
                      {"language", config.languageCode},
                      {"voice", config.voiceName.value_or("")},
                      {"speed", config.speakingRate},
                      {"pitch", config.pitch},
                      {"format", config.audioFormat}}
                     .dump();
  return http_.send(std::move(request), [completion = std::move(completion)](HttpResult result) {
    if (takeFailure(result, "CustomTTSManager.Custom",
                    [](int status, const std::string&) { return "HTTP Status Code " + std::to_string(status); },
                    completion)) {
      return;
    }
    // A reference, so that the body can be moved into the result at the end. The parsed JSON below
    // is a separate copy.
    std::string& body = result.response.body;
    const json reply = json::parse(body, nullptr, false);
    // The reply may be JSON with base64 audio or the audio itself. Raw audio does not parse as
    // JSON, so it comes back discarded and skips this branch.
    if (!reply.is_discarded() && reply.is_object() && reply.contains("audioContent") &&
        reply["audioContent"].is_string()) {
      // If the base64 does not decode, control falls through to the check of the raw body.
      if (auto audio = decodeBase64(reply["audioContent"].get<std::string>())) {
        return completion(CustomTTSResult{std::move(audio), std::nullopt});
      }
    }
    // Raw audio is taken as it is; anything no decoder reads (an HTML page,
    // a JSON error) is a failure rather than audio that cannot play.
    std::string decodeError;
    // The player is built only to see whether a decoder accepts the bytes. It is given a null
    // output and dropped again at once, and decodeError supplies the reason for the message.
    if (!AudioPlayer::make(body, decodeError, std::make_shared<NullAudioOutput>(NullAudioOutput::Pace::instant))) {
      return completion(CustomTTSResult{
          std::nullopt, providerError("CustomTTSManager.Custom", -1, "The reply is not audio: " + decodeError)});
    }
    completion(CustomTTSResult{std::move(body), std::nullopt});
  });
}

}  // namespace mivela
