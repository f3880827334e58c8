/*
 * Turns a recorded audio file into text with one HTTP POST to the provider that the configuration
 * names. transcribe() reads the whole file, wraps the completion with logging and hands both to
 * the provider's method, which checks the URL, builds its own request body and calls send().
 * send() sorts the outcome into a failure without a reply, a status other than 200, or a body for
 * the provider's decoder. Failures found before a request is made go through the main queue and
 * still give the caller a task to cancel.
 */
#include "mivela/speech/CustomSpeechManager.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Base64Encode.h"
#include "mivela/core/FormURLEncoding.h"
#include "mivela/core/HttpFailureText.h"
#include "mivela/core/UUID.h"
#include "mivela/core/WhisperResponse.h"
#include "mivela/platform/BoundedQuote.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "WAVFile.h"
#include "mivela/platform/UnicodeText.h"

using nlohmann::json;

namespace mivela {
namespace {

const Logger& log() {
  static const Logger logger("CustomSpeechManager");
  return logger;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, and since each insertion also lengthens the text,
  // the loop would not end.
  if (from.empty()) return text;
  // The search resumes behind the inserted text. Otherwise a pattern contained in its replacement,
  // such as "*" in "***", would be found again without end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text with every occurrence of the key (plain or percent-encoded)
// shown as "***".
std::string masked(std::string text, std::string_view key) {
  if (key.empty()) return text;
  text = replacingAll(std::move(text), key, "***");
  return replacingAll(std::move(text), percentEncodeUnreserved(key), "***");
}

std::optional<std::string> utf8Text(const std::string& body) {
  // The body becomes a JSON string value here; it is not parsed. dump() throws on bytes that are
  // not valid UTF-8, which makes it the test. Its output is dropped and the body is returned as it
  // came.
  try {
    (void)json(body).dump();
    return body;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

using unicode_text::trimmed;

// Thrown by the readers below when a reply has the wrong shape. decoded() catches it and passes
// its text on as the error's description.
class DecodingError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A member that may be absent or null; anything but an array fails.
const json* optionalArray(const json& object, const char* key) {
  // find() on anything but an object reports nothing found, so callers check is_object() first; a
  // wrong shape would otherwise pass for an absent member. The returned pointer points into
  // `object` and is valid only while that reply lives.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  if (!it->is_array()) throw DecodingError(std::string("\"") + key + "\" is not an array");
  return &*it;
}
// The same rule for objects: absent and null both give a null pointer, any other type fails the
// whole reply.
const json* optionalObject(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  if (!it->is_object()) throw DecodingError(std::string("\"") + key + "\" is not an object");
  return &*it;
}
// Returns a copy, so unlike the two pointers above the text may outlive the reply.
std::optional<std::string> optionalText(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw DecodingError(std::string("\"") + key + "\" is not a text");
  return it->get<std::string>();
}
std::string requiredText(const json& object, const char* key) {
  auto text = optionalText(object, key);
  // A null member counts as missing too, because optionalText() reports both the same way.
  if (!text) throw DecodingError(std::string("\"") + key + "\" is missing");
  return *text;
}
json objectReply(const std::string& body) {
  // parse() throws on malformed text. A valid reply of another type, such as "[]", is refused by
  // the next check, so the extractors can rely on having an object.
  json reply = json::parse(body);
  if (!reply.is_object()) throw DecodingError("the reply is not a JSON object");
  return reply;
}

// Runs `extract` on the body; a parse or shape failure is a decoding error.
template <typename Extract>
CustomSpeechResult decoded(const std::string& body, Extract extract) {
  try {
    // An extractor that finds no text returns an empty string, and that is a success: only an
    // exception turns into an error.
    return CustomSpeechResult{extract(objectReply(body)), std::nullopt};
  } catch (const std::exception& error) {
    return CustomSpeechResult{std::nullopt, CustomSpeechError{"JSONDecoding", -1, error.what(), std::nullopt}};
  }
}

// Joins the first alternative of each result, in order and without a separator: results "one" and
// " two" give "one two". A reply without "results" gives an empty text.
std::string googleText(const json& reply) {
  std::string text;
  std::size_t count = 0;
  if (const json* results = optionalArray(reply, "results")) {
    count = results->size();
    for (const json& result : *results) {
      if (!result.is_object()) throw DecodingError("a result is not an object");
      const json* alternatives = optionalArray(result, "alternatives");
      if (!alternatives) continue;
      // Every alternative is checked, though only the first is used, so a second one without a
      // transcript fails the whole reply.
      for (const json& alternative : *alternatives) {
        if (!alternative.is_object()) throw DecodingError("an alternative is not an object");
        (void)requiredText(alternative, "transcript");
      }
      // The loop above has proved that "transcript" is there and is a string; operator[] on a
      // const value requires the key to exist.
      if (!alternatives->empty()) text += (*alternatives)[0]["transcript"].get<std::string>();
    }
  }
  log().debug("[CustomSpeechManager.Google] Successfully decoded Google STT response. Alternative count: " +
              std::to_string(count) + ", Result text: \"" + text + "\"");
  return text;
}

// Reads only the first candidate and joins the text of all its parts before trimming. A level that
// is absent or null on the way down gives an empty text, while one of the wrong type throws.
std::string geminiText(const json& reply) {
  const json* candidates = optionalArray(reply, "candidates");
  if (!candidates || candidates->empty()) return {};
  for (const json& candidate : *candidates) {
    if (!candidate.is_object()) throw DecodingError("a candidate is not an object");
  }
  const json* content = optionalObject((*candidates)[0], "content");
  if (!content) return {};
  const json* parts = optionalArray(*content, "parts");
  if (!parts) return {};
  std::string text;
  for (const json& part : *parts) {
    if (!part.is_object()) throw DecodingError("a part is not an object");
    // A part may hold something other than text; it is skipped and the joining goes on.
    if (auto piece = optionalText(part, "text")) text += *piece;
  }
  return trimmed(text);
}

// Takes the first choice's message. Its "content" must be a plain string: a list of parts there is
// a decoding error, while an absent or null one gives an empty text.
std::string dashScopeText(const json& reply) {
  const json* choices = optionalArray(reply, "choices");
  if (!choices || choices->empty()) return {};
  for (const json& choice : *choices) {
    if (!choice.is_object()) throw DecodingError("a choice is not an object");
  }
  const json* message = optionalObject((*choices)[0], "message");
  if (!message) return {};
  return trimmed(optionalText(*message, "content").value_or(""));
}

// The OpenAI-style transcription reply, read by its decoder.
CustomSpeechResult whisperResult(const std::string& body) {
  auto reply = WhisperResponse::decode(body);
  // Uses the same domain and code as decoded(), so an unreadable reply looks alike whichever
  // decoder met it.
  if (!reply) return CustomSpeechResult{std::nullopt, CustomSpeechError{"JSONDecoding", -1, reply.error, std::nullopt}};
  return CustomSpeechResult{std::move(reply.value->text), std::nullopt};
}

// A task for a call that fails before any request, or whose request has not
// been made yet.
class SoonTask final : public HttpTask {
 public:
  void cancel() override { cancelled_ = true; }
  bool isCancelled() const override { return cancelled_; }

 private:
  // A plain bool without a lock: cancel() must run on the thread that runs the main queue's
  // blocks, since failSoon() reads the flag there.
  bool cancelled_ = false;
};

}  // namespace

// What differs between providers inside send(). The callers fill it by position, so adding or
// reordering a member means changing all four of them. The two views point at string literals,
// which lets send() copy the struct into a callback that outlives the caller.
struct CustomSpeechManager::Family {
  std::string_view name;      // "Google"
  std::string_view fallback;  // the description of an error body that is not UTF-8
  bool logsBadResponse = true;
  // Off for Google, which turns logsRawReply on instead: a readable error body then shows up once,
  // in the raw line.
  bool logsErrorBody = true;
  bool logsRawReply = false;
  std::string key;  // masked in every line
};

CustomSpeechManager::CustomSpeechManager(HttpClient& http, MainQueue& mainQueue, CustomSpeechManagerOptions options)
    : http_(http), mainQueue_(mainQueue), options_(options) {}

// 16000 has to agree with the "sampleRateHertz" sent to Google, because this header goes in front
// of a shortened recording.
std::string CustomSpeechManager::wavHeader(std::uint32_t dataByteCount) { return WAVFile::header(dataByteCount, 16000); }

// Replaces every underscore: "zh_Hans_CN" becomes "zh-Hans-CN".
std::string CustomSpeechManager::fullLanguage(std::string_view language) {
  return replacingAll(std::string(language), "_", "-");
}

// Returns the first non-empty piece between underscores: "en_US" and "_en" both give "en". A
// hyphen does not split, so "en-US" comes back whole. Text without such a piece, "" or "__", is
// returned unchanged.
std::string CustomSpeechManager::baseLanguage(std::string_view language) {
  std::size_t start = 0;
  while (start < language.size()) {
    const std::size_t end = language.find('_', start);
    const std::string_view piece = language.substr(start, end == std::string_view::npos ? end : end - start);
    if (!piece.empty()) return std::string(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::string(language);
}

// An unset or empty name falls back to the provider's default. So does "qwen-audio-asr", but only
// for DashScope; any other provider would be sent that name as configured.
std::string CustomSpeechManager::model(const SpeechCustomConfig& config) {
  if (config.modelName && !config.modelName->empty() &&
      !(config.provider == SpeechProvider::dashscope && *config.modelName == "qwen-audio-asr")) {
    return *config.modelName;
  }
  return std::string(defaultModel(config.provider));
}

std::string CustomSpeechManager::cutForGoogle(std::string audio) {
  // Assumes a header of kHeaderSize bytes followed by samples. Beyond this limit the tail copied
  // below cannot reach back into the old header.
  if (audio.size() <= WAVFile::kHeaderSize + kGoogleMaxDataBytes) return audio;
  // Keeps the end of the recording and drops its beginning. A new header is needed because the old
  // one states the longer data size.
  std::string cut = wavHeader(kGoogleMaxDataBytes);
  cut.append(audio, audio.size() - kGoogleMaxDataBytes, kGoogleMaxDataBytes);
  log().info("[CustomSpeechManager.Google] Audio duration exceeds 59 seconds. Sliced to last 59 seconds (size: " +
             std::to_string(cut.size()) + " bytes)");
  return cut;
}

// Reports an error through the main queue and returns a task at once. The block shares ownership
// of the task, so the flag stays readable if the caller lets go of it. After a cancel() that comes
// before the block runs, the completion is not called at all.
std::shared_ptr<HttpTask> CustomSpeechManager::failSoon(CustomSpeechError error, Completion completion) {
  auto task = std::make_shared<SoonTask>();
  mainQueue_.post([task, error = std::move(error), completion = std::move(completion)] {
    if (!task->isCancelled()) completion(CustomSpeechResult{std::nullopt, error});
  });
  return task;
}

std::shared_ptr<HttpTask> CustomSpeechManager::failBadURL(Completion completion) {
  // The same domain and code that send() uses when the HTTP client itself refuses the URL, so
  // callers need to recognise only one form.
  return failSoon(CustomSpeechError{std::string(kBadURLDomain), kBadURLCode, "bad URL", std::nullopt},
                  std::move(completion));
}

std::shared_ptr<HttpTask> CustomSpeechManager::transcribe(const std::filesystem::path& file,
                                                          const SpeechCustomConfig& config, std::string language,
                                                          Completion completion) {
  std::string audio;
  {
    // Cleared so that a value left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    std::error_code ignored;
    // Tested first because on POSIX systems opening a directory for reading can succeed, with only
    // the read failing. The error code overload does not throw; a path that cannot be examined
    // goes on to the open below, which fails with its own reason.
    if (std::filesystem::is_directory(file, ignored)) {
      return failSoon(CustomSpeechError{"File", EISDIR, std::strerror(EISDIR), std::nullopt}, std::move(completion));
    }
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators do not set the end or fail flags, so an empty file passes the next
    // check and goes on as 0 bytes.
    if (in) audio.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad()) {
      // Streams are not bound to set errno, hence the general EIO when it is still zero.
      const int number = errno != 0 ? errno : EIO;
      return failSoon(CustomSpeechError{"File", number, std::strerror(number), std::nullopt}, std::move(completion));
    }
  }
  log().info("[CustomSpeechManager] Starting transcription. Provider: " + std::string(rawValue(config.provider)) +
             ", Audio size: " + std::to_string(audio.size()) + " bytes, Language: " + language);
  // The key is copied because `config` is only a reference and may be gone when the reply arrives.
  // The recognised text and the error's description appear in debug lines only; info and error
  // lines carry just the outcome, domain and code.
  Completion finish = [key = config.apiKey, completion = std::move(completion)](CustomSpeechResult result) {
    if (result.ok()) {
      log().info("[CustomSpeechManager] Transcription success.");
      log().debug("[CustomSpeechManager] Transcription success. Result text: \"" + masked(*result.text, key) + "\"");
    } else {
      const CustomSpeechError& error = *result.error;
      log().error("[CustomSpeechManager] Transcription failed. Error: " + error.domain + " " +
                  std::to_string(error.code));
      log().debug("[CustomSpeechManager] Transcription failed. Error: " + masked(error.description, key));
    }
    // Comes last because it moves the result that the log lines above still read.
    completion(std::move(result));
  };
  switch (config.provider) {
    case SpeechProvider::dashscope:
      return transcribeDashScope(std::move(audio), config, language, std::move(finish));
    case SpeechProvider::google:
      return transcribeGoogle(std::move(audio), config, language, std::move(finish));
    case SpeechProvider::gemini:
      return transcribeGemini(std::move(audio), config, language, std::move(finish));
    // Any provider without a method of its own is spoken to in the OpenAI-style multipart form.
    default:
      return transcribeWhisper(std::move(audio), config, language, std::move(finish));
  }
}

std::shared_ptr<HttpTask> CustomSpeechManager::send(const Family& family, HttpRequest request, Decoder decode,
                                                    Completion completion) {
  // Method and total timeout are set here for all providers; the callers choose only the idle
  // timeout.
  request.method = "POST";
  request.timeout = options_.totalTimeout;
  const std::string prefix = "[CustomSpeechManager." + std::string(family.name) + "] ";
  // `family` and the prefix are captured by copy, since both are locals that are gone when the
  // reply arrives.
  return http_.send(std::move(request), [family, prefix, decode = std::move(decode),
                                         completion = std::move(completion)](HttpResult result) {
    // A failure of kind httpStatus has a status and a body, so it passes on to the code below.
    // Every other kind ends here: a bad URL under the shared domain and code, the rest under
    // "HttpClient" with the kind's number as the code.
    if (!result.ok() && result.error->kind != HttpError::Kind::httpStatus) {
      const HttpError& error = *result.error;
      if (error.kind == HttpError::Kind::badURL) {
        completion(CustomSpeechResult{
            std::nullopt, CustomSpeechError{std::string(kBadURLDomain), kBadURLCode, localizedHttpFailure(error), error}});
      } else {
        completion(CustomSpeechResult{
            std::nullopt,
            CustomSpeechError{"HttpClient", static_cast<std::int64_t>(error.kind), localizedHttpFailure(error), error}});
      }
      return;
    }
    // From here a reply is treated alike whether the client reported it as a success or as a
    // status error. `body` refers into `result`, which lives until this callback returns.
    const int status = result.ok() ? result.response.status : result.error->status;
    const std::string& body = result.ok() ? result.response.body : result.error->body;
    log().info(prefix + "Received response with status code: " + std::to_string(status));
    const std::optional<std::string> text = utf8Text(body);
    if (family.logsRawReply && text) log().debug(prefix + "Raw response JSON: " + masked(*text, family.key));
    // Only 200 is decoded. A 204 becomes an error with code 204, even if the client counted it as
    // a success.
    if (status == 200) {
      completion(decode(body));
      return;
    }
    // A body that is not UTF-8 cannot be quoted, so the provider's fixed text stands in for it.
    const std::string description = text ? unicode_text::boundedQuote(*text) : std::string(family.fallback);
    if (family.logsErrorBody) log().debug(prefix + "Error response body: " + masked(description, family.key));
    completion(CustomSpeechResult{
        std::nullopt,
        CustomSpeechError{"CustomSpeechManager." + std::string(family.name), status, description, std::nullopt}});
  });
}

std::shared_ptr<HttpTask> CustomSpeechManager::transcribeGoogle(std::string audio, const SpeechCustomConfig& config,
                                                                const std::string& language, Completion completion) {
  // Taken before the cut: both log lines below give the size of the recording as read, not the
  // size sent.
  const std::size_t originalSize = audio.size();
  audio = cutForGoogle(std::move(audio));
  std::string url = config.endpoint;
  // An endpoint that already contains "key=" is left as it is. Otherwise the key joins an existing
  // query or opens one: after "?alt=json" it is added with "&", after a bare path with "?".
  if (!config.apiKey.empty() && !contains(config.endpoint, "key=")) {
    url += contains(config.endpoint, "?") ? "&" : "?";
    url += formURLEncodedPair("key", config.apiKey);
  }
  if (!HttpClient::isValidURL(url)) {
    log().debug("[CustomSpeechManager.Google] Invalid URL string: " + masked(url, config.apiKey));
    return failBadURL(std::move(completion));
  }
  HttpRequest request;
  request.url = url;
  request.idleTimeout = options_.googleIdleTimeout;
  request.headers = {{"Content-Type", "application/json"}};
  // The content is the whole WAV data, header included. Raw audio is rarely valid UTF-8 and dump()
  // would throw on it; Base64 makes it plain ASCII.
  request.body = json{{"config", {{"encoding", "LINEAR16"}, {"sampleRateHertz", 16000},
                                  {"languageCode", fullLanguage(language)}}},
                      {"audio", {{"content", encodeBase64(audio)}}}}
                     .dump();
  log().info("[CustomSpeechManager.Google] Sending request with audio size: " + std::to_string(originalSize) +
             " bytes");
  log().debug("[CustomSpeechManager.Google] Sending request to endpoint: " + masked(url, config.apiKey) +
              " with audio size: " + std::to_string(originalSize) + " bytes");
  Family family{"Google", "Google STT error", true, false, true, config.apiKey};
  return send(family, std::move(request), [](const std::string& body) { return decoded(body, googleText); },
              std::move(completion));
}

std::shared_ptr<HttpTask> CustomSpeechManager::transcribeGemini(std::string audio, const SpeechCustomConfig& config,
                                                                const std::string& language, Completion completion) {
  std::string base = config.endpoint;
  // Removes one trailing slash, so that "models/" and "models" lead to the same address once the
  // "/" is added below.
  if (base.ends_with('/')) base.pop_back();
  const std::string modelName = model(config);
  // The endpoint is a base here, to which the model and the call are appended: base "models" and
  // model "m" give "models/m:generateContent?" and then the key. The pair is added even when the
  // key is empty.
  const std::string url = base + "/" + modelName + ":generateContent?" + formURLEncodedPair("key", config.apiKey);
  if (!HttpClient::isValidURL(url)) {
    // The URL is left out of this line because it carries the key.
    log().info("[CustomSpeechManager.Gemini] Invalid URL");
    return failBadURL(std::move(completion));
  }
  const std::string languageBase = baseLanguage(language);
  // "auto" leaves the language to the model. Any other value is named by its base: "en_US" asks
  // for a transcript "in language en".
  const std::string prompt = languageBase == "auto"
                                 ? "Transcribe this audio verbatim. Output only the transcript, no commentary."
                                 : "Transcribe this audio verbatim in language " + languageBase +
                                       ". Output only the transcript, no commentary.";
  HttpRequest request;
  request.url = url;
  request.idleTimeout = options_.idleTimeout;
  request.headers = {{"Content-Type", "application/json"}};
  // nlohmann guesses from nested braces whether an array or an object is meant; json::array()
  // settles it for "contents" and "parts", which must stay lists even with a single element.
  request.body =
      json{{"contents", json::array({{{"parts", json::array({{{"text", prompt}},
                                                             {{"inline_data", {{"mime_type", "audio/wav"},
                                                                               {"data", encodeBase64(audio)}}}}})}}})}}
          .dump();
  log().info("[CustomSpeechManager.Gemini] Sending request, model: " + modelName +
             ", audio size: " + std::to_string(audio.size()) + " bytes");
  Family family{"Gemini", "Gemini STT error", true, true, false, config.apiKey};
  return send(family, std::move(request), [](const std::string& body) { return decoded(body, geminiText); },
              std::move(completion));
}

std::shared_ptr<HttpTask> CustomSpeechManager::transcribeDashScope(std::string audio,
                                                                   const SpeechCustomConfig& config,
                                                                   const std::string& language,
                                                                   Completion completion) {
  // A configured transcription address is turned into the chat address next to it, since the audio
  // is sent as a chat message. An endpoint without that path is used unchanged.
  const std::string url = replacingAll(config.endpoint, "/audio/transcriptions", "/chat/completions");
  if (!HttpClient::isValidURL(url)) {
    log().debug("[CustomSpeechManager.DashScope] Invalid URL: " + masked(url, config.apiKey));
    return failBadURL(std::move(completion));
  }
  const std::string modelName = model(config);
  // The audio travels inside the user's message as a data URL, so the media type stands in front
  // of the Base64 text.
  json body{{"model", modelName},
            {"messages", json::array({{{"role", "user"},
                                       {"content", json::array({{{"type", "input_audio"},
                                                                 {"input_audio",
                                                                  {{"data", "data:audio/wav;base64," +
                                                                                encodeBase64(audio)}}}}})}}})},
            {"stream", false}};
  // For "auto" the whole "asr_options" member is left out, not sent with an empty language.
  if (const std::string languageBase = baseLanguage(language); languageBase != "auto") {
    body["asr_options"] = {{"language", languageBase}, {"enable_itn", false}};
  }
  HttpRequest request;
  request.url = url;
  request.idleTimeout = options_.idleTimeout;
  request.headers = {{"Content-Type", "application/json"}};
  // Without a key there is no Authorization header at all, which suits a server that needs none.
  if (!config.apiKey.empty()) request.headers.emplace_back("Authorization", "Bearer " + config.apiKey);
  request.body = body.dump();
  log().info("[CustomSpeechManager.DashScope] Sending request, model: " + modelName +
             ", audio size: " + std::to_string(audio.size()) + " bytes");
  Family family{"DashScope", "DashScope STT error", false, true, false, config.apiKey};
  return send(family, std::move(request), [](const std::string& reply) { return decoded(reply, dashScopeText); },
              std::move(completion));
}

std::shared_ptr<HttpTask> CustomSpeechManager::transcribeWhisper(std::string audio, const SpeechCustomConfig& config,
                                                                 const std::string& language, Completion completion) {
  const std::string& url = config.endpoint;
  if (!HttpClient::isValidURL(url)) {
    log().debug("[CustomSpeechManager.Whisper] Invalid URL: " + masked(url, config.apiKey));
    return failBadURL(std::move(completion));
  }
  // The boundary must not occur in the audio, which is inserted as raw bytes; a random UUID makes
  // a clash practically impossible.
  const std::string boundary = "Boundary-" + UUID::random().uuidString();
  const std::string modelName = model(config);
  std::string body;
  // The extra 512 bytes leave room for the part headers and short fields, to spare a second copy
  // of the audio while the body grows.
  body.reserve(audio.size() + 512);
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n";
  // The empty line ends the part's headers; what follows it is content.
  body += "Content-Type: audio/wav\r\n\r\n";
  body += audio;
  // This line break belongs to the next boundary, not to the audio, so the file arrives byte for
  // byte.
  body += "\r\n";
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"model\"\r\n\r\n";
  body += modelName + "\r\n";
  if (const std::string languageBase = baseLanguage(language); languageBase != "auto") {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"language\"\r\n\r\n";
    body += languageBase + "\r\n";
  }
  // The two trailing hyphens mark the end of the form; without them the body is incomplete.
  body += "--" + boundary + "--\r\n";
  HttpRequest request;
  request.url = url;
  request.idleTimeout = options_.idleTimeout;
  if (!config.apiKey.empty()) request.headers.emplace_back("Authorization", "Bearer " + config.apiKey);
  // Must name the same boundary as the body, without the leading hyphens that each delimiter adds.
  request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  request.body = std::move(body);
  log().info("[CustomSpeechManager.Whisper] Sending multipart request, model: " + modelName);
  log().debug("[CustomSpeechManager.Whisper] Sending multipart request to: " + masked(url, config.apiKey));
  Family family{"Whisper", "Server error", true, true, false, config.apiKey};
  return send(family, std::move(request), whisperResult, std::move(completion));
}

}  // namespace mivela
