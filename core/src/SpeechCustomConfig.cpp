/*
 * Converts the speech-recognition settings to and from JSON and renders them as a line for the
 * log. Decoding is lenient about gaps: absent text becomes empty, an absent flag becomes false,
 * while appId and modelName stay unset. Encoding mirrors this by leaving those two members out
 * when unset.
 */
#include "mivela/core/SpeechCustomConfig.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

JSONResult<SpeechCustomConfig> SpeechCustomConfig::decode(std::string_view json) {
  return decodeObject<SpeechCustomConfig>(json, [](const Json& object) {
    SpeechCustomConfig config;
    config.provider = SpeechProvider::custom;
    // A provider that is absent, not text or not a known name ends up as custom, so it does not
    // fail the decode.
    if (const Json* provider = member(object, "provider"); provider && provider->is_string()) {
      config.provider = speechProviderFromRawValue(provider->get<std::string>()).value_or(SpeechProvider::custom);
    }
    config.endpoint = optionalString(object, "endpoint").value_or("");
    config.apiKey = optionalString(object, "apiKey").value_or("");
    config.appId = optionalString(object, "appId");
    config.modelName = optionalString(object, "modelName");
    config.isCustomAPIEnabled = optionalBool(object, "isCustomAPIEnabled").value_or(false);
    return config;
  });
}

JSONResult<std::string> SpeechCustomConfig::encode() const {
  Json object{{"provider", std::string(rawValue(provider))},
              {"endpoint", endpoint},
              {"apiKey", apiKey},
              {"isCustomAPIEnabled", isCustomAPIEnabled}};
  if (appId) object["appId"] = *appId;
  if (modelName) object["modelName"] = *modelName;
  return dump(object);
}

std::string SpeechCustomConfig::logDescription() const {
  const std::string shownEndpoint = endpoint.substr(0, endpoint.find_first_of("?#"));
  return "SpeechCustomConfig(provider: " + std::string(rawValue(provider)) + ", endpoint: " + shownEndpoint +
         (shownEndpoint.size() < endpoint.size() ? "?…" : "") + ", modelName: " + modelName.value_or("none") +
         ", isCustomAPIEnabled: " + (isCustomAPIEnabled ? "true" : "false") + ")";
}

}  // namespace mivela
