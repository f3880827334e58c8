#pragma once
// The cloud translation configuration: provider, endpoint, credentials,
// model, source language and the switch that turns the cloud path on. Stored
// as JSON by TranslationConfigStorage with its key left empty (the key lives
// in the credential store). A plain value; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"
#include "mivela/core/TranslationProvider.h"

namespace mivela {

struct TranslationCustomConfig {
  TranslationProvider provider = TranslationProvider::custom;
  std::string endpoint = {};
  // The API key; for `baidu` the secret key that signs requests.
  std::string apiKey = {};
  std::optional<std::string> appId = std::nullopt;      // the `baidu` APP ID
  std::optional<std::string> modelName = std::nullopt;  // the `gemini` chat model
  std::string sourceLanguage = "auto";  // "auto": the language detected for each text
  bool isCustomAPIEnabled = false;

  // Custom provider, no endpoint, key, APP ID or model, "auto", off.
  static TranslationCustomConfig defaultConfig() { return {}; }

  // Lenient: a missing or wrongly typed field takes its default ("provider"
  // also when it names no provider), and "isCustomAPIEnabled" may be a
  // Boolean, an integer (not 0) or a text ("true" in any case, or "1"). Fails
  // only for text that is not a JSON object.
  static JSONResult<TranslationCustomConfig> decode(std::string_view json);
  // The field names as keys; "appId" and "modelName" only when present.
  JSONResult<std::string> encode() const;

  friend bool operator==(const TranslationCustomConfig&, const TranslationCustomConfig&) = default;
};

}  // namespace mivela
