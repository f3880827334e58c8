#pragma once
// Settings kept in memory only: the fallback storage of the process-wide
// correction engine when the program wired none. Safe from any thread.

#include <map>
#include <mutex>
#include <string>

#include "mivela/pinyin/PinyinSettingsStorage.h"

namespace mivela {

class MemoryPinyinSettingsStorage final : public PinyinSettingsStorage {
 public:
  std::optional<bool> boolForKey(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void setBool(std::string_view key, bool value) override {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), value);
  }

 private:
  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::map<std::string, bool, std::less<>> values_;
};

}  // namespace mivela
