/*
 * Converts the optimized text to and from a JSON object with the single member "optimized_text",
 * which has no fallback when decoding.
 */
#include "mivela/core/VoiceOptimizationResult.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

JSONResult<VoiceOptimizationResult> VoiceOptimizationResult::decode(std::string_view json) {
  return decodeObject<VoiceOptimizationResult>(
      json, [](const Json& object) { return VoiceOptimizationResult{requiredString(object, "optimized_text")}; });
}

JSONResult<std::string> VoiceOptimizationResult::encode() const {
  return dump(Json{{"optimized_text", optimized_text}});
}

}  // namespace mivela
