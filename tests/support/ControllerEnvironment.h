#pragma once
// What an input controller and its composition model live in during a test:
// a temporary folder, a manual clock driving the main queue, the in-process
// and cross-process notification centres, the shared defaults suite and the
// settings model over it. Fixtures inherit it so that their own members can
// be built from these.

#include <memory>

#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/UserDefaults.h"
#include "support/TempDir.h"

namespace mivela::test {

struct ControllerEnvironment {
  TempDir dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  MainQueue main_{clock_};
  NotificationCenter center_{&main_};
  DistributedNotificationCenter distributed_{dir_ / "notify"};
  DarwinNotificationHelper darwin_{distributed_, center_};
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::open(dir_ / "group.com.mivela.keyboard.sqlite");
  KeyboardSettingsStore settings_{InputMode::chinese,
                                  {.defaults = defaults_, .center = &center_, .darwin = &darwin_, .mainQueue = &main_}};
};

}  // namespace mivela::test
