/*
 * Carries one text member, audioContent, between JSON and GoogleTTSResponse without decoding its
 * content; an absent, null or non-text member makes decode return a failure.
 */
#include "mivela/core/GoogleTTSResponse.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

JSONResult<GoogleTTSResponse> GoogleTTSResponse::decode(std::string_view json) {
  return decodeObject<GoogleTTSResponse>(
      json, [](const Json& object) { return GoogleTTSResponse{requiredString(object, "audioContent")}; });
}

JSONResult<std::string> GoogleTTSResponse::encode() const { return dump(Json{{"audioContent", audioContent}}); }

}  // namespace mivela
