/*
 * Stores boolean settings in the user defaults, keeping an unset key distinct from one set to
 * false.
 */
#include "mivela/core/DefaultsPinyinSettingsStorage.h"

#include "mivela/platform/UserDefaults.h"

namespace mivela {

DefaultsPinyinSettingsStorage::DefaultsPinyinSettingsStorage(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

std::optional<bool> DefaultsPinyinSettingsStorage::boolForKey(std::string_view key) const {
  // Presence is checked first, so callers can apply their own default to nullopt.
  if (!defaults_->objectForKey(key)) return std::nullopt;
  return defaults_->boolForKey(key);
}

void DefaultsPinyinSettingsStorage::setBool(std::string_view key, bool value) { defaults_->set(key, value); }

}  // namespace mivela
