/*
 * Converts the text-to-speech settings to and from JSON. Missing members get defaults, such as
 * "en-US", rate 1.0, pitch 0.0 and "MP3", so a partial object still decodes. Optional members that
 * are unset are left out when encoding and come back unset.
 */
#include "mivela/core/TTSCustomConfig.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

JSONResult<TTSCustomConfig> TTSCustomConfig::decode(std::string_view json) {
  return decodeObject<TTSCustomConfig>(json, [](const Json& object) {
    TTSCustomConfig config;
    config.provider = TTSProvider::custom;
    if (auto raw = optionalString(object, "provider")) {
      auto provider = ttsProviderFromRawValue(*raw);
      // Only a missing provider means custom. An unknown name is an error here, where the speech
      // and translation configurations fall back to custom.
      if (!provider) throw JSONFieldError("Cannot initialize TTSProvider from invalid value for key \"provider\".");
      config.provider = *provider;
    }
    config.endpoint = optionalString(object, "endpoint").value_or("");
    config.apiKey = optionalString(object, "apiKey").value_or("");
    config.appId = optionalString(object, "appId");
    config.isCustomAPIEnabled = optionalBool(object, "isCustomAPIEnabled").value_or(false);
    config.languageCode = optionalString(object, "languageCode").value_or("en-US");
    config.voiceName = optionalString(object, "voiceName");
    // Taken without a range check; effectiveSpeakingRate limits the rate after applying the
    // multiplier.
    config.speakingRate = optionalNumber(object, "speakingRate").value_or(1.0);
    config.pitch = optionalNumber(object, "pitch").value_or(0.0);
    config.audioFormat = optionalString(object, "audioFormat").value_or("MP3");
    config.modelName = optionalString(object, "modelName");
    return config;
  });
}

// Writes apiKey and appId as they are. TTSConfigStorage therefore clears them in its copy before
// calling this.
JSONResult<std::string> TTSCustomConfig::encode() const {
  Json object{{"provider", std::string(rawValue(provider))},
              {"endpoint", endpoint},
              {"apiKey", apiKey},
              {"isCustomAPIEnabled", isCustomAPIEnabled},
              {"languageCode", languageCode},
              {"speakingRate", speakingRate},
              {"pitch", pitch},
              {"audioFormat", audioFormat}};
  if (appId) object["appId"] = *appId;
  if (voiceName) object["voiceName"] = *voiceName;
  if (modelName) object["modelName"] = *modelName;
  return dump(object);
}

}  // namespace mivela
