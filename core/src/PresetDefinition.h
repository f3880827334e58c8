#pragma once
// One built-in AI role preset as the host application's resource
// "AIPresets.json" lists it: its identity and the localisation keys of its
// name and system prompt. Read by AIConfigStorage::loadPresets. A plain
// value; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/JSONResult.h"

namespace mivela {

struct PresetDefinition {
  std::string id = {};  // a UUID's text; a preset whose id does not parse is skipped
  std::string nameKey = {};
  std::string promptKey = {};

  // A JSON array of objects with the text members "id", "nameKey" and
  // "promptKey", all required; one element that does not decode fails the
  // whole list.
  static JSONResult<std::vector<PresetDefinition>> decodeList(std::string_view json);

  friend bool operator==(const PresetDefinition&, const PresetDefinition&) = default;
};

}  // namespace mivela
