#pragma once
// Carries a bare named event to the other program and back into this one:
// posts go to every observing process through the cross-process center, and
// each name received is re-posted on the in-process notification center,
// whose observers registered here run on the main queue. Any thread may post;
// observe is called from the main thread. Each program's root makes one.

#include <set>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {

class DarwinNotificationHelper {
 public:
  static constexpr std::string_view kSettingsChanged = "com.mivela.keyboard.settings_changed";

  // Both centers must outlive the helper.
  DarwinNotificationHelper(DistributedNotificationCenter& distributed, NotificationCenter& center);
  ~DarwinNotificationHelper();
  DarwinNotificationHelper(const DarwinNotificationHelper&) = delete;
  DarwinNotificationHelper& operator=(const DarwinNotificationHelper&) = delete;

  // Sends `name` to every process that observes it, this one included.
  void post(std::string_view name);

  // Calls `handler` on the main queue for every arrival of `name`, from any
  // process, and for every in-process post of it. The process registers
  // with the cross-process center once per name. Keep the token; remove it
  // with the in-process center's removeObserver to stop.
  NotificationCenter::ObserverToken observe(std::string name, NotificationCenter::Observer handler);

  // Names registered with the cross-process center so far.
  std::set<std::string> observedNames() const;

 private:
  // Called by the cross-process center on its receiver thread.
  void darwinNotificationCallback(const std::string& name);

  DistributedNotificationCenter& distributed_;
  NotificationCenter& center_;

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::set<std::string> observedNames_;
  std::vector<DistributedNotificationCenter::ObserverId> registrations_;
};

}  // namespace mivela
