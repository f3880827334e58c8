#include "StoredJSON.h"

#include <nlohmann/json.hpp>

#include "mivela/platform/UserDefaults.h"

namespace mivela {

bool removeSecretsFromStoredJSON(UserDefaults& defaults, std::string_view key,
                                 std::initializer_list<std::string_view> blank,
                                 std::initializer_list<std::string_view> erase) {
  const bool removed = defaults.update(key, [&](std::optional<PropertyValue> stored) -> std::optional<PropertyValue> {
    const PropertyValue::Data* data = stored ? stored->asData() : nullptr;
    if (!data) return stored;
    auto object = nlohmann::json::parse(data->begin(), data->end(), nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) return stored;
    for (std::string_view name : blank) {
      if (object.contains(name)) object[std::string(name)] = "";
    }
    for (std::string_view name : erase) object.erase(std::string(name));
    try {
      const std::string text = object.dump();
      return asData(text);
    } catch (const nlohmann::json::exception&) {
      return stored;  // it parsed, so it dumps; keep the value if it ever does not
    }
  });
  // The old value still sits in the write-ahead log until it is folded in.
  if (removed) defaults.scrubRemovedValues();
  return removed;
}

}  // namespace mivela
