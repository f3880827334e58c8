/*
 * Converts a speech error body between JSON and a struct; err_no and err_msg are required to
 * decode, while sn may be missing.
 */
#include "mivela/core/BaiduTTSError.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

JSONResult<BaiduTTSError> BaiduTTSError::decode(std::string_view json) {
  return decodeObject<BaiduTTSError>(json, [](const Json& object) {
    return BaiduTTSError{requiredInteger(object, "err_no"), requiredString(object, "err_msg"),
                         optionalString(object, "sn")};
  });
}

JSONResult<std::string> BaiduTTSError::encode() const {
  Json object{{"err_no", err_no}, {"err_msg", err_msg}};
  // An absent sn leaves the key out of the object.
  if (sn) object["sn"] = *sn;
  return dump(object);
}

}  // namespace mivela
