#pragma once
// Turns a text into audio bytes through one cloud speech-synthesis provider
// (Google, Baidu with its OAuth token, Gemini, or the user's own endpoint),
// as the configuration passed with each call says. Keeps only Baidu's access
// token between calls, keyed by the client id and a digest of the secret.
// Main thread: calls start there and complete there (through the HTTP
// client's main queue). Keys never appear unencoded in a URL, nor in a log.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/TTSCustomConfig.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/HttpClient.h"

namespace mivela {

class MainQueue;

// A failed synthesis. Provider failures carry the client's domain (such as
// "CustomTTSManager.Baidu"), the HTTP status, the provider's error number or
// -1, and a literal description. Failures of URL loading pass through in
// `httpError` (domain "HttpClient"), undecodable replies with the domain
// "JSONDecoding" and the decoder's text.
struct CustomTTSError {
  std::string domain;
  std::int64_t code = -1;
  std::string description;
  std::optional<HttpError> httpError = std::nullopt;
};

struct CustomTTSResult {
  std::optional<std::string> audio;  // the provider's bytes on success
  std::optional<CustomTTSError> error;
  bool ok() const { return audio.has_value(); }
};

// Baidu's access token. Handed out until 60 s before its stated expiry, and
// only to the credentials that obtained it. Main thread.
class TTSTokenCache {
 public:
  explicit TTSTokenCache(std::shared_ptr<Clock> clock);
  void store(std::string_view clientId, std::string_view secret, std::string token, std::int64_t lifetimeSeconds);
  std::optional<std::string> validToken(std::string_view clientId, std::string_view secret) const;

 private:
  static std::string credentialKey(std::string_view clientId, std::string_view secret);

  std::shared_ptr<Clock> clock_;
  std::string key_;
  std::optional<std::string> token_;
  std::optional<Clock::WallTime> expirationDate_;
};

struct CustomTTSManagerOptions {
  std::string googleEndpoint = "https://texttospeech.googleapis.com/v1/text:synthesize";
  std::string baiduEndpoint = "https://tsn.baidu.com/text2audio";
  std::string baiduTokenEndpoint = "https://aip.baidubce.com/oauth/2.0/token";
  std::string geminiEndpoint = "https://generativelanguage.googleapis.com/v1beta/models";
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

class CustomTTSManager {
 public:
  using Completion = std::function<void(CustomTTSResult)>;

  CustomTTSManager(HttpClient& http, MainQueue& mainQueue, std::shared_ptr<Clock> clock,
                   CustomTTSManagerOptions options = {});

  // Completes once on the main thread unless the returned task is cancelled.
  // Empty text fails at once (asynchronously) without a request.
  std::shared_ptr<HttpTask> synthesize(std::string text, const TTSCustomConfig& config, Completion completion);

  static std::string googleVoiceName(std::string_view languageCode, const std::optional<std::string>& voiceName);
  static std::string defaultGoogleVoice(std::string_view languageCode);
  static std::optional<std::int64_t> parseSampleRate(std::string_view piece);
  // The sample rate named in a MIME type such as "audio/L16;rate=24000",
  // 24000 when it names none.
  static std::int64_t sampleRateOfMimeType(const std::optional<std::string>& mimeType);
  // The largest reply taken from `provider` for audio in `audioFormat`: what
  // a minute of speech needs (16-bit mono samples at the provider's highest
  // rate, or 320 kbit/s for a compressed format), base64 in JSON where the
  // provider wraps it so, plus room for the envelope.
  static std::size_t replyBound(TTSProvider provider, std::string_view audioFormat);

  TTSTokenCache& tokenCache() { return tokenCache_; }

 private:
  class ChainTask;

  std::shared_ptr<HttpTask> synthesizeWithGoogle(const std::string& text, const TTSCustomConfig& config,
                                                 Completion completion);
  std::shared_ptr<HttpTask> synthesizeWithBaidu(const std::string& text, const TTSCustomConfig& config,
                                                Completion completion);
  std::shared_ptr<HttpTask> synthesizeWithGemini(const std::string& text, const TTSCustomConfig& config,
                                                 Completion completion);
  std::shared_ptr<HttpTask> synthesizeWithCustom(const std::string& text, const TTSCustomConfig& config,
                                                 Completion completion);
  void sendBaiduSynthesis(const std::string& url, const std::string& text, const TTSCustomConfig& config,
                          const std::string& token, const std::shared_ptr<ChainTask>& chain, Completion completion);

  HttpRequest postRequest(std::string url) const;
  std::shared_ptr<HttpTask> failSoon(CustomTTSError error, Completion completion);

  HttpClient& http_;
  MainQueue& mainQueue_;
  std::shared_ptr<Clock> clock_;
  CustomTTSManagerOptions options_;
  TTSTokenCache tokenCache_;
};

}  // namespace mivela
