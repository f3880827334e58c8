#pragma once
// JSON kept as a data value in the defaults suite, as the configuration
// stores keep their configurations. Internal to mivela_core.

#include <initializer_list>
#include <string>
#include <string_view>

#include "mivela/platform/PropertyValue.h"

namespace mivela {

class UserDefaults;

inline std::string_view asText(const PropertyValue::Data& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

inline PropertyValue asData(const std::string& text) { return PropertyValue(PropertyValue::Data(text.begin(), text.end())); }

// Removes the credentials from the JSON object stored as data under `key`:
// each member named in `blank` becomes the empty text, each in `erase` is
// removed; every other member stays as it is. One atomic change; anything
// that is not a JSON object is left alone. False when the defaults could not
// be written.
bool removeSecretsFromStoredJSON(UserDefaults& defaults, std::string_view key,
                                 std::initializer_list<std::string_view> blank,
                                 std::initializer_list<std::string_view> erase = {});

}  // namespace mivela
