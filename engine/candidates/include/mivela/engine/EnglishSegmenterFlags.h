#pragma once
// The two switches of English word handling that the settings write on the
// main thread and the candidate queries read on the query queue: upper-case
// at a sentence start, and the secondary English word list. Atomics, so any
// thread may read or write them. A program's composition root makes one; the
// settings model's auto-capitalisation observer writes into it.

#include <atomic>
#include <memory>

namespace mivela {

class EnglishSegmenterFlags {
 public:
  bool isAutoCapitalizationEnabled() const { return autoCapitalization_.load(std::memory_order_acquire); }
  void setAutoCapitalizationEnabled(bool enabled) { autoCapitalization_.store(enabled, std::memory_order_release); }
  bool isSecondaryEnglishLookupEnabled() const { return secondaryLookup_.load(std::memory_order_acquire); }
  void setSecondaryEnglishLookupEnabled(bool enabled) { secondaryLookup_.store(enabled, std::memory_order_release); }

 private:
  // The settings model's default until it reports the stored value.
  std::atomic<bool> autoCapitalization_{true};
  std::atomic<bool> secondaryLookup_{false};
};

}  // namespace mivela
