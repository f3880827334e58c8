#pragma once
// A value whose changes can be watched. Subscribers hear of a new value just
// before the property holds it (will-set), and of the current value when they
// subscribe. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "mivela/platform/Cancellable.h"

namespace mivela {

template <typename T>
class Published {
 public:
  using Subscriber = std::function<void(const T&)>;

  explicit Published(T initial = T{}) : value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  Published& operator=(T newValue) {
    set(std::move(newValue));
    return *this;
  }

  // Announces `newValue` to every subscriber, then stores it. A subscriber
  // may assign again from its callback: the nested value is announced to
  // everyone and stored, and the outer assignment stops announcing and does
  // not overwrite it, so the last assignment wins everywhere.
  void set(T newValue) {
    const std::uint64_t generation = ++generation_;
    const auto subscribers = *subscribers_;
    for (const auto& subscriber : subscribers) {
      if (!subscriber->active) continue;
      subscriber->callback(newValue);
      if (generation_ != generation) return;
    }
    value_ = std::move(newValue);
  }

  // Calls `callback` with the current value at once and with every later value.
  [[nodiscard]] Cancellable subscribe(Subscriber callback) {
    auto subscriber = std::make_shared<Entry>(Entry{std::move(callback), true});
    subscribers_->push_back(subscriber);
    subscriber->callback(value_);
    // Weak references: the subscription may outlive the property.
    std::weak_ptr<Entry> weakEntry = subscriber;
    std::weak_ptr<List> weakList = subscribers_;
    return Cancellable([weakEntry, weakList] {
      auto entry = weakEntry.lock();
      if (!entry) return;
      entry->active = false;
      if (auto list = weakList.lock()) std::erase(*list, entry);
    });
  }

 private:
  struct Entry {
    Subscriber callback;
    bool active;
  };

  using List = std::vector<std::shared_ptr<Entry>>;

  T value_;
  std::shared_ptr<List> subscribers_ = std::make_shared<List>();
  std::uint64_t generation_ = 0;
};

}  // namespace mivela
