/*
 * Carries named notifications between processes. observe() registers a name with the distributed
 * center and adds the handler to the local one; when the name arrives from outside, the callback
 * posts it again locally, which is how it reaches the handlers. post() hands the name to the
 * distributed center.
 */
#include "mivela/core/DarwinNotificationHelper.h"

#include "mivela/platform/Log.h"

namespace mivela {

DarwinNotificationHelper::DarwinNotificationHelper(DistributedNotificationCenter& distributed,
                                                   NotificationCenter& center)
    : distributed_(distributed), center_(center) {}

DarwinNotificationHelper::~DarwinNotificationHelper() {
  std::vector<DistributedNotificationCenter::ObserverId> registrations;
  {
    std::lock_guard lock(mutex_);
    // The ids are swapped out so that removeObserver() runs without the mutex held. They must be
    // removed because the registered callbacks capture this.
    registrations.swap(registrations_);
  }
  for (const auto id : registrations) distributed_.removeObserver(id);
}

void DarwinNotificationHelper::post(std::string_view name) { distributed_.post(name); }

NotificationCenter::ObserverToken DarwinNotificationHelper::observe(std::string name,
                                                                    NotificationCenter::Observer handler) {
  {
    std::lock_guard lock(mutex_);
    // One registration serves all handlers of a name; a second would post each arrival twice in
    // the local center.
    if (!observedNames_.contains(name)) {
      const auto id = distributed_.addObserver(name, [this](const std::string& received) {
        darwinNotificationCallback(received);
      });
      // Without a registration the name is tried again by the next observe.
      if (id != 0) {
        observedNames_.insert(name);
        registrations_.push_back(id);
      } else {
        Logger("DarwinNotificationHelper").error("cannot observe " + name + " from other processes");
      }
    }
  }
  // The local observer is added even when the registration failed, so the caller still gets a
  // token.
  return center_.addObserver(std::move(name), std::move(handler), NotificationCenter::Delivery::main);
}

std::set<std::string> DarwinNotificationHelper::observedNames() const {
  std::lock_guard lock(mutex_);
  return observedNames_;
}

void DarwinNotificationHelper::darwinNotificationCallback(const std::string& name) {
  if (name.empty()) return;
  center_.post(name);
}

}  // namespace mivela
