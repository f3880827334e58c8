#pragma once
// Turns one recorded WAV file (16 kHz mono 16-bit) into text through the
// cloud speech-to-text provider of the configuration passed with each call.
// Four request families: Google speech:recognize, Gemini generateContent
// with inline audio, DashScope chat completions with an audio data URI, and
// the OpenAI-style multipart upload every other provider speaks. Holds no
// state between calls. Main thread: calls start there and complete there.
// Keys are percent-encoded in URLs; URLs, transcripts and reply bodies are
// logged at debug level only, and never with the key.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/SpeechCustomConfig.h"
#include "mivela/platform/HttpClient.h"

namespace mivela {

class MainQueue;

// A failed transcription. Provider failures carry the family's domain (such
// as "CustomSpeechManager.Google"), the HTTP status and the reply body as
// text (or the family's fallback text when the body is not UTF-8). A bad URL
// has the domain "URLError" and the code -1000; an unreadable file the domain
// "File" and the errno; an undecodable reply the domain "JSONDecoding". Other
// failures of URL loading pass through in `httpError` (domain "HttpClient").
struct CustomSpeechError {
  std::string domain;
  std::int64_t code = -1;
  std::string description;
  std::optional<HttpError> httpError = std::nullopt;
};

struct CustomSpeechResult {
  std::optional<std::string> text;  // may be empty on success
  std::optional<CustomSpeechError> error;
  bool ok() const { return text.has_value(); }
};

struct CustomSpeechManagerOptions {
  // How long a request may go without a byte moving either way.
  std::chrono::milliseconds googleIdleTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
  // The whole request, however slowly bytes keep arriving.
  std::chrono::milliseconds totalTimeout{std::chrono::seconds(90)};
};

class CustomSpeechManager {
 public:
  using Completion = std::function<void(CustomSpeechResult)>;

  static constexpr std::string_view kBadURLDomain = "URLError";
  static constexpr std::int64_t kBadURLCode = -1000;
  // Google takes at most a header and 59 s of 16 kHz 16-bit audio.
  static constexpr std::size_t kGoogleMaxDataBytes = 1'888'000;

  CustomSpeechManager(HttpClient& http, MainQueue& mainQueue, CustomSpeechManagerOptions options = {});

  // Reads the whole file and sends it to the configuration's provider in
  // `language` (a locale identifier such as "zh_CN", or "auto"). Completes
  // once on the main thread unless the returned task is cancelled first.
  std::shared_ptr<HttpTask> transcribe(const std::filesystem::path& file, const SpeechCustomConfig& config,
                                       std::string language, Completion completion);

  // The four families, taking the audio bytes.
  std::shared_ptr<HttpTask> transcribeGoogle(std::string audio, const SpeechCustomConfig& config,
                                             const std::string& language, Completion completion);
  std::shared_ptr<HttpTask> transcribeGemini(std::string audio, const SpeechCustomConfig& config,
                                             const std::string& language, Completion completion);
  std::shared_ptr<HttpTask> transcribeDashScope(std::string audio, const SpeechCustomConfig& config,
                                                const std::string& language, Completion completion);
  std::shared_ptr<HttpTask> transcribeWhisper(std::string audio, const SpeechCustomConfig& config,
                                              const std::string& language, Completion completion);

  // The 44-byte header for `dataByteCount` bytes of 16 kHz mono 16-bit PCM.
  static std::string wavHeader(std::uint32_t dataByteCount);
  // "zh_CN" -> "zh-CN" (Google's form).
  static std::string fullLanguage(std::string_view language);
  // "zh_CN" -> "zh", "_CN" -> "CN", "" -> "" (everyone else's form; "auto"
  // means no language is named).
  static std::string baseLanguage(std::string_view language);
  // The model a request names: the configured one, else the provider's
  // default; DashScope's retired "qwen-audio-asr" also gives the default.
  static std::string model(const SpeechCustomConfig& config);
  // Google's input: unchanged up to a header plus 59 s, else a new header and
  // the last 59 s.
  static std::string cutForGoogle(std::string audio);

 private:
  struct Family;
  using Decoder = std::function<CustomSpeechResult(const std::string& body)>;

  std::shared_ptr<HttpTask> send(const Family& family, HttpRequest request, Decoder decode, Completion completion);
  std::shared_ptr<HttpTask> failSoon(CustomSpeechError error, Completion completion);
  std::shared_ptr<HttpTask> failBadURL(Completion completion);

  HttpClient& http_;
  MainQueue& mainQueue_;
  CustomSpeechManagerOptions options_;
};

}  // namespace mivela
