/*
 * Converts role templates, each an id, a name and a nested AI configuration, to and from JSON.
 * decodeTemplate does the work for single and list decoding and reports problems by throwing;
 * decodeList turns those into failure results. Encoding delegates the nested part to the
 * configuration's own encoder.
 */
#include "mivela/core/RoleTemplate.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

namespace {

RoleTemplate decodeTemplate(const Json& object) {
  if (!object.is_object()) {
    throw JSONFieldError(std::string("Expected a role template object but found ") + object.type_name() + ".");
  }
  RoleTemplate result;
  const std::string id = requiredString(object, "id");
  const auto uuid = UUID::fromString(id);
  if (!uuid) throw JSONFieldError("Attempted to decode a UUID from invalid text \"" + id + "\".");
  result.id = *uuid;
  result.name = requiredString(object, "name");
  // The configuration's decoder takes text, so the nested object is written out again first. Its
  // error gets the prefix "config: " to show which level failed.
  auto config = AICustomConfig::decode(requiredObject(object, "config").dump());
  if (!config) throw JSONFieldError("config: " + config.error);
  result.config = std::move(*config.value);
  return result;
}

}  // namespace

JSONResult<RoleTemplate> RoleTemplate::decode(std::string_view json) {
  return decodeObject<RoleTemplate>(json, decodeTemplate);
}

JSONResult<std::vector<RoleTemplate>> RoleTemplate::decodeList(std::string_view json) {
  using Result = JSONResult<std::vector<RoleTemplate>>;
  const Json parsed = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return Result::failure("The data is not valid JSON.");
  if (!parsed.is_array()) return Result::failure(std::string("Expected an array but found ") + parsed.type_name() + ".");
  std::vector<RoleTemplate> templates;
  try {
    for (const Json& element : parsed) templates.push_back(decodeTemplate(element));
  } catch (const JSONFieldError& error) {
    // The size equals the index of the element that threw, so a bad second template reads "Role
    // template 1: ...".
    return Result::failure("Role template " + std::to_string(templates.size()) + ": " + error.what());
  } catch (const nlohmann::json::exception& error) {
    return Result::failure(std::string("The data is not valid JSON: ") + error.what());
  }
  return Result::success(std::move(templates));
}

JSONResult<std::string> RoleTemplate::encodeList(const std::vector<RoleTemplate>& templates) {
  Json array = Json::array();
  for (const RoleTemplate& role : templates) {
    auto config = role.config.encode();
    // One configuration that cannot be encoded fails the whole list, so the caller never receives
    // a list with a role silently left out.
    if (!config) return JSONResult<std::string>::failure(config.error);
    // Parsing the encoded text nests the configuration as an object; inserted directly, it would
    // become one quoted string, which decodeTemplate does not accept.
    array.push_back(Json{{"id", role.id.uuidString()}, {"name", role.name}, {"config", Json::parse(*config.value)}});
  }
  return dump(array);
}

}  // namespace mivela
