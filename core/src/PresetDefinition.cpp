/*
 * Decodes the list of built-in presets, turning parse errors and field errors alike into a failure
 * result that carries a readable message.
 */
#include "PresetDefinition.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

JSONResult<std::vector<PresetDefinition>> PresetDefinition::decodeList(std::string_view json) {
  using Result = JSONResult<std::vector<PresetDefinition>>;
  // With exceptions off, bad syntax gives a discarded value, which must be tested before the type
  // check.
  const Json parsed = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return Result::failure("The data is not valid JSON.");
  if (!parsed.is_array()) return Result::failure(std::string("Expected an array but found ") + parsed.type_name() + ".");
  std::vector<PresetDefinition> presets;
  try {
    for (const Json& element : parsed) {
      if (!element.is_object()) {
        throw JSONFieldError(std::string("Expected an object but found ") + element.type_name() + ".");
      }
      presets.push_back(PresetDefinition{.id = requiredString(element, "id"),
                                         .nameKey = requiredString(element, "nameKey"),
                                         .promptKey = requiredString(element, "promptKey")});
    }
  } catch (const JSONFieldError& error) {
    // A preset is appended only once it is complete, so the size is the zero-based index of the
    // failing element: a bad third one reports "Preset 2".
    return Result::failure("Preset " + std::to_string(presets.size()) + ": " + error.what());
  }
  return Result::success(std::move(presets));
}

}  // namespace mivela
