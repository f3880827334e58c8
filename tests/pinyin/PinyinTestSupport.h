#pragma once
// Helpers of the pinyin tests: bundles in a temporary folder, the shipped
// syllable list, and settings kept in memory.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mivela/pinyin/PinyinSettingsStorage.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela::test {

inline std::filesystem::path shippedSyllablesPath() {
  return std::filesystem::path(MIVELA_SOURCE_DIR) / "data" / "pinyin" / "valid_pinyin_syllables.json";
}

// "<root>/<name>.app" with the syllable resource holding `contents`, or with
// no resource when `contents` is nothing.
inline Bundle makeBundle(const std::filesystem::path& root, const std::string& name,
                         const std::optional<std::string>& contents) {
  const auto bundle = root / (name + ".app");
  const auto resources = bundle / "Contents" / "Resources";
  std::filesystem::create_directories(resources);
  if (contents) std::ofstream(resources / "valid_pinyin_syllables.json", std::ios::binary) << *contents;
  return Bundle(bundle);
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A validator over the shipped list, loaded through a bundle as the programs do.
inline std::shared_ptr<const PinyinValidator> shippedValidator() {
  static const auto validator = [] {
    TempDir dir;
    return std::make_shared<const PinyinValidator>(
        std::vector<Bundle>{makeBundle(dir.path(), "Shipped", readText(shippedSyllablesPath()))});
  }();
  return validator;
}

class MemorySettings final : public PinyinSettingsStorage {
 public:
  std::optional<bool> boolForKey(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void setBool(std::string_view key, bool value) override {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = value;
  }
  void remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
  }
  std::map<std::string, bool> values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, bool> values_;
};

}  // namespace mivela::test
