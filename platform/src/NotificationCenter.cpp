/*
 * Delivers named notifications to registered observers, either directly on the posting thread or
 * through the main queue. post() collects the matching registrations under the lock and calls them
 * after releasing it, so observers may add, remove or post in turn. The active flag in each
 * registration stops deliveries that were collected before a removal.
 */
#include "mivela/platform/NotificationCenter.h"

#include <algorithm>

#include "mivela/platform/MainQueue.h"

namespace mivela {

NotificationCenter::NotificationCenter(MainQueue* mainQueue) : mainQueue_(mainQueue) {}

NotificationCenter& NotificationCenter::shared() {
  static NotificationCenter center;
  return center;
}

MainQueue& NotificationCenter::mainQueue() const { return mainQueue_ ? *mainQueue_ : MainQueue::shared(); }

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name, Observer observer,
                                                                  Delivery delivery) {
  auto token = std::make_shared<Registration>(std::move(name), std::move(observer), delivery);
  std::lock_guard lock(mutex_);
  registrations_.push_back(token);
  return token;
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
  // A null token is accepted and ignored.
  if (!token) return;
  token->active = false;
  std::lock_guard lock(mutex_);
  std::erase(registrations_, token);
}

void NotificationCenter::post(std::string name, std::any object, std::map<std::string, std::any> userInfo) {
  post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(Notification notification) {
  std::vector<ObserverToken> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& registration : registrations_) {
      // An observer registered with an empty name receives every notification.
      if (registration->name.empty() || registration->name == notification.name) targets.push_back(registration);
    }
  }
  // One immutable copy serves all targets and lives until the last queued delivery is done.
  auto shared = std::make_shared<const Notification>(std::move(notification));
  for (const auto& target : targets) {
    if (target->delivery == Delivery::posting) {
      if (target->active) target->observer(*shared);
    } else {
      mainQueue().post([target, shared] {
        // Checked when the block runs, so removing the observer in the meantime cancels the
        // delivery.
        if (target->active) target->observer(*shared);
      });
    }
  }
}

}  // namespace mivela
