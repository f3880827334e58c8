/*
 * Converts a token reply between JSON and a struct, with the token and its lifetime required and
 * the two error fields optional.
 */
#include "mivela/core/BaiduTTSTokenResponse.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

JSONResult<BaiduTTSTokenResponse> BaiduTTSTokenResponse::decode(std::string_view json) {
  return decodeObject<BaiduTTSTokenResponse>(json, [](const Json& object) {
    return BaiduTTSTokenResponse{requiredString(object, "access_token"), requiredInteger(object, "expires_in"),
                                 optionalString(object, "error"), optionalString(object, "error_description")};
  });
}

JSONResult<std::string> BaiduTTSTokenResponse::encode() const {
  Json object{{"access_token", access_token}, {"expires_in", expires_in}};
  // The error fields are written only when set, so a plain token reply encodes to two keys.
  if (error) object["error"] = *error;
  if (error_description) object["error_description"] = *error_description;
  return dump(object);
}

}  // namespace mivela
