#pragma once
// A named AI role: a complete chat-completion configuration with its own
// system prompt, made by the user or from a built-in preset. Stored by
// AIConfigStorage as a JSON array under "com.mivela.keyboard.ai_templates"
// with empty keys. A plain value; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/AICustomConfig.h"
#include "mivela/core/JSONResult.h"
#include "mivela/core/UUID.h"

namespace mivela {

struct RoleTemplate {
  UUID id = {};  // fixed at creation; a preset's template takes the preset's
  std::string name = {};
  AICustomConfig config = {};

  // From a JSON object with the keys "id" (a UUID's text), "name" and
  // "config" (an object decoded as AICustomConfig); all three are required.
  static JSONResult<RoleTemplate> decode(std::string_view json);
  // A JSON array of such objects; one element that does not decode fails the
  // whole list.
  static JSONResult<std::vector<RoleTemplate>> decodeList(std::string_view json);
  // The array, "id" in upper case; fails only for text that is not UTF-8.
  static JSONResult<std::string> encodeList(const std::vector<RoleTemplate>& templates);

  friend bool operator==(const RoleTemplate&, const RoleTemplate&) = default;
};

}  // namespace mivela
