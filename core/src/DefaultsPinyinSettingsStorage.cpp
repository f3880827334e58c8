#include "mivela/core/DefaultsPinyinSettingsStorage.h"

#include "mivela/core/SharedUserDefaults.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

DefaultsPinyinSettingsStorage::DefaultsPinyinSettingsStorage(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

const std::shared_ptr<DefaultsPinyinSettingsStorage>& DefaultsPinyinSettingsStorage::shared() {
  static const auto storage =
      std::make_shared<DefaultsPinyinSettingsStorage>(SharedUserDefaults::shared().userDefaultsPointer());
  return storage;
}

std::optional<bool> DefaultsPinyinSettingsStorage::boolForKey(std::string_view key) const {
  if (!defaults_->objectForKey(key)) return std::nullopt;
  return defaults_->boolForKey(key);
}

void DefaultsPinyinSettingsStorage::setBool(std::string_view key, bool value) { defaults_->set(key, value); }

}  // namespace mivela
