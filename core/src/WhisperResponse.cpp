/*
 * Converts a transcription reply to and from JSON; only "text" is read, and it is required.
 */
#include "mivela/core/WhisperResponse.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

JSONResult<WhisperResponse> WhisperResponse::decode(std::string_view json) {
  return decodeObject<WhisperResponse>(json,
                                       [](const Json& object) { return WhisperResponse{requiredString(object, "text")}; });
}

JSONResult<std::string> WhisperResponse::encode() const { return dump(Json{{"text", text}}); }

}  // namespace mivela
