#pragma once
// The cloud speech-synthesis configuration: provider, endpoint, credentials,
// language, voice, rate, pitch, audio format, model and the switch that turns
// the cloud voice on. Stored as JSON by TTSConfigStorage without its
// credentials (they live in the credential store). A plain value; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"
#include "mivela/core/TTSProvider.h"

namespace mivela {

struct TTSCustomConfig {
  TTSProvider provider = TTSProvider::google;
  std::string endpoint = {};
  // The API key; for `baidu` the OAuth client identifier ("API Key").
  std::string apiKey = {};
  // For `baidu` the OAuth client secret ("Secret Key"); a credential too.
  std::optional<std::string> appId = std::nullopt;
  bool isCustomAPIEnabled = false;
  std::string languageCode = "en-US";
  // The `value` of a TTSVoiceOption; absent lets the client choose.
  std::optional<std::string> voiceName = std::nullopt;
  double speakingRate = 1.0;  // factor, 1.0 is normal
  double pitch = 0.0;         // offset, 0.0 is normal
  std::string audioFormat = "MP3";
  std::optional<std::string> modelName = std::nullopt;  // the `gemini` model

  // Google, no endpoint or credentials, off, "en-US", no voice, rate 1.0,
  // pitch 0.0, "MP3", no model.
  static TTSCustomConfig defaultConfig() { return {}; }

  // Every key may be missing or null: then the value above, except that a
  // missing "provider" gives `custom`. A "provider" that names no provider, a
  // key of the wrong JSON type, or text that is not a JSON object fails the
  // whole decoding.
  static JSONResult<TTSCustomConfig> decode(std::string_view json);
  // The field names as keys; optional fields only when present.
  JSONResult<std::string> encode() const;

  friend bool operator==(const TTSCustomConfig&, const TTSCustomConfig&) = default;
};

}  // namespace mivela
