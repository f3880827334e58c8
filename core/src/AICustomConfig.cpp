/*
 * Converts the AI configuration to a JSON object and back, using the same five keys in both
 * directions.
 */
#include "mivela/core/AICustomConfig.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

JSONResult<AICustomConfig> AICustomConfig::decode(std::string_view json) {
  return decodeObject<AICustomConfig>(json, [](const Json& object) {
    AICustomConfig config;
    config.endpoint = optionalString(object, "endpoint").value_or("");
    config.apiKey = optionalString(object, "apiKey").value_or("");
    config.model = optionalString(object, "model").value_or("");
    config.systemPrompt = optionalString(object, "systemPrompt").value_or("");
    // Falls back to 3, as AIConfigStorage::defaultConfig() does, while the texts above fall back
    // to empty.
    config.outputCount = optionalInteger(object, "outputCount").value_or(3);
    return config;
  });
}

// Writes the API key as it stands, so AIConfigStorage blanks it in a copy before encoding.
JSONResult<std::string> AICustomConfig::encode() const {
  return dump(Json{{"endpoint", endpoint},
                   {"apiKey", apiKey},
                   {"model", model},
                   {"systemPrompt", systemPrompt},
                   {"outputCount", outputCount}});
}

}  // namespace mivela
