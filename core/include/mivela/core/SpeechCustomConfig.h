#pragma once
// The cloud speech-to-text configuration: provider, endpoint, credentials,
// model and the switch that turns cloud refinement on. Stored as JSON by
// SpeechConfigStorage with its key left empty (the key lives in the
// credential store). A plain value; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"
#include "mivela/core/SpeechProvider.h"

namespace mivela {

struct SpeechCustomConfig {
  SpeechProvider provider = SpeechProvider::custom;
  std::string endpoint = {};
  std::string apiKey = {};
  // An application identifier; the settings page offers no field for it.
  std::optional<std::string> appId = std::string();
  // Absent or empty: the provider's default model.
  std::optional<std::string> modelName = std::nullopt;
  bool isCustomAPIEnabled = false;

  // Custom provider, empty endpoint and key, an empty (present) appId, no
  // model, off.
  static SpeechCustomConfig defaultConfig() { return {}; }

  // "provider" that is missing, not a text or names no provider gives
  // `custom`; every other key may be missing or null (then: empty text,
  // absent, off) but fails the whole decoding when it has the wrong JSON
  // type, as does text that is not a JSON object.
  static JSONResult<SpeechCustomConfig> decode(std::string_view json);
  // The field names as keys; "appId" and "modelName" only when present.
  JSONResult<std::string> encode() const;

  // For log lines: provider, endpoint (without its query, which may carry a
  // key), model and the enabled flag; never the key or the appId.
  std::string logDescription() const;

  friend bool operator==(const SpeechCustomConfig&, const SpeechCustomConfig&) = default;
};

}  // namespace mivela
