#pragma once
// The Boolean settings that pinyin analysis reads and seeds (correction
// switches and fuzzy-pinyin options), as the settings layer above provides
// them: normally the shared defaults suite. Implementations must be safe to
// call from any thread; they are owned by whoever wires the engine.

#include <optional>
#include <string_view>

namespace mivela {

class PinyinSettingsStorage {
 public:
  virtual ~PinyinSettingsStorage() = default;

  // The Boolean reading of the value stored under `key` (coerced the way the
  // defaults suite coerces it), or nothing when no value is stored.
  virtual std::optional<bool> boolForKey(std::string_view key) const = 0;
  virtual void setBool(std::string_view key, bool value) = 0;
};

}  // namespace mivela
