#pragma once
// The pinyin analysers' settings (correction switches and fuzzy-pinyin
// options) kept in a defaults suite, normally the shared suite both programs
// use, so that the correction engine, the segmenter and the fuzzy-pinyin
// store read and write the same keys. Any thread; each program's root
// builds one and hands it to the pinyin analysers at start.

#include <memory>

#include "mivela/pinyin/PinyinSettingsStorage.h"

namespace mivela {

class UserDefaults;

class DefaultsPinyinSettingsStorage final : public PinyinSettingsStorage {
 public:
  // `defaults` must not be null.
  explicit DefaultsPinyinSettingsStorage(std::shared_ptr<UserDefaults> defaults);

  // Nothing when no value is stored; else the suite's Boolean reading of it
  // ("NO", 0 and other strings read as false).
  std::optional<bool> boolForKey(std::string_view key) const override;
  // A failed write is logged by the suite and leaves the stored value as it was.
  void setBool(std::string_view key, bool value) override;

  const std::shared_ptr<UserDefaults>& userDefaults() const { return defaults_; }

 private:
  const std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace mivela
