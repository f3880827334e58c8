#pragma once
// In-process notifications by name with an object and a user-info map.
// Any thread may post and observe; an observer runs on the posting thread or,
// when it asks for it, on the main queue.

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mivela {

class MainQueue;

struct Notification {
  std::string name;
  std::any object;
  std::map<std::string, std::any> userInfo;

  // The user-info value under `key` as T, or null when absent or of another type.
  template <typename T>
  const T* info(const std::string& key) const {
    auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
  }
};

class NotificationCenter {
 public:
  enum class Delivery { posting, main };
  using Observer = std::function<void(const Notification&)>;

  class Registration;
  using ObserverToken = std::shared_ptr<Registration>;

  // `mainQueue` receives main-thread deliveries; null means MainQueue::shared().
  explicit NotificationCenter(MainQueue* mainQueue = nullptr);

  static NotificationCenter& shared();

  // An empty name observes every notification. Keep the token; pass it to
  // removeObserver to stop. Dropping it does not remove the observer.
  ObserverToken addObserver(std::string name, Observer observer, Delivery delivery = Delivery::posting);
  // After this returns the observer receives nothing, including deliveries
  // already queued on the main queue.
  void removeObserver(const ObserverToken& token);

  void post(Notification notification);
  void post(std::string name, std::any object = {}, std::map<std::string, std::any> userInfo = {});

 private:
  MainQueue& mainQueue() const;

  MainQueue* mainQueue_;
  // Guarded by mutex_.
  std::mutex mutex_;
  std::vector<ObserverToken> registrations_;
};

class NotificationCenter::Registration {
 public:
  Registration(std::string name, Observer observer, Delivery delivery)
      : name(std::move(name)), observer(std::move(observer)), delivery(delivery) {}
  const std::string name;
  const Observer observer;
  const Delivery delivery;
  std::atomic<bool> active{true};
};

}  // namespace mivela
