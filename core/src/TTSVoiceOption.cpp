/*
 * Converts a voice option to and from JSON, where name and value are both required and have no
 * fallback.
 */
#include "mivela/core/TTSVoiceOption.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

JSONResult<TTSVoiceOption> TTSVoiceOption::decode(std::string_view json) {
  return decodeObject<TTSVoiceOption>(json, [](const Json& object) {
    return TTSVoiceOption{requiredString(object, "name"), requiredString(object, "value")};
  });
}

JSONResult<std::string> TTSVoiceOption::encode() const { return dump(Json{{"name", name}, {"value", value}}); }

}  // namespace mivela
