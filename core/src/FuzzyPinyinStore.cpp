#include "mivela/core/FuzzyPinyinStore.h"

#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/pinyin/PinyinSettingsStorage.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {

FuzzyPinyinStore::FuzzyPinyinStore(std::shared_ptr<PinyinSettingsStorage> settings, NotificationCenter& center,
                                   DarwinNotificationHelper* crossProcess)
    : settings_(std::move(settings)), center_(center), crossProcess_(crossProcess) {}

bool FuzzyPinyinStore::isEnabled(const FuzzyPinyinOption& option) const {
  return settings_->boolForKey(option.key).value_or(false);
}

void FuzzyPinyinStore::setEnabled(bool enabled, const FuzzyPinyinOption& option) {
  settings_->setBool(option.key, enabled);
  revision = *revision + 1;
  center_.post(std::string(kSettingsDidChangeNotification));
  // A running input method has its own correction engine: without this it
  // would keep the old options until its next settings reload.
  if (crossProcess_) crossProcess_->post(DarwinNotificationHelper::kSettingsChanged);
}

}  // namespace mivela
