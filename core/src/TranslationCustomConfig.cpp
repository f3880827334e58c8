/*
 * Converts the translation settings to and from JSON, reading more loosely than it writes. Text
 * members of another type count as absent, and the enabled flag may be a boolean, a number or
 * text. Encoding always writes the flag as a real boolean, so a decoded and saved configuration
 * comes out in the regular form.
 */
#include "mivela/core/TranslationCustomConfig.h"

#include <algorithm>
#include <cctype>

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

namespace {

// Gives nullopt for a missing member and for one that is not text, so a wrong type leads to the
// default and not to a failed decode.
std::optional<std::string> textOrNothing(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Accepts true, a whole number other than 0, "1", and "true" in any case. So 2 and "TRUE" enable
// the API, while 0.5, "yes", null and a missing member do not.
bool enabledFlag(const Json& object) {
  const Json* value = member(object, "isCustomAPIEnabled");
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) {
    // Like an integer read: a real counts only when it is whole.
    auto number = wholeNumber(*value);
    return number && *number != 0;
  }
  if (value->is_string()) {
    std::string text = value->get<std::string>();
    if (text == "1") return true;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text == "true";
  }
  return false;
}

}  // namespace

JSONResult<TranslationCustomConfig> TranslationCustomConfig::decode(std::string_view json) {
  return decodeObject<TranslationCustomConfig>(json, [](const Json& object) {
    TranslationCustomConfig config;
    // Without a text provider the value config was constructed with stays; an unknown name becomes
    // custom.
    if (auto raw = textOrNothing(object, "provider")) {
      config.provider = translationProviderFromRawValue(*raw).value_or(TranslationProvider::custom);
    }
    config.endpoint = textOrNothing(object, "endpoint").value_or("");
    config.apiKey = textOrNothing(object, "apiKey").value_or("");
    config.appId = textOrNothing(object, "appId");
    config.modelName = textOrNothing(object, "modelName");
    config.sourceLanguage = textOrNothing(object, "sourceLanguage").value_or("auto");
    config.isCustomAPIEnabled = enabledFlag(object);
    return config;
  });
}

JSONResult<std::string> TranslationCustomConfig::encode() const {
  Json object{{"provider", std::string(rawValue(provider))},
              {"endpoint", endpoint},
              {"apiKey", apiKey},
              {"sourceLanguage", sourceLanguage},
              {"isCustomAPIEnabled", isCustomAPIEnabled}};
  if (appId) object["appId"] = *appId;
  if (modelName) object["modelName"] = *modelName;
  return dump(object);
}

}  // namespace mivela
