// A second program for the settings model tests: opens the defaults suite,
// builds its own settings model over it, changes one setting and reports how
// many "settings changed" notifications reached it meanwhile.
//
//   change-font-size <defaults file> <notify folder> <raw size>
//       prints "received <n>" after listening for one second past the change

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/UserDefaults.h"

int main(int argc, char** argv) {
  using namespace mivela;
  if (argc != 5 || std::string_view(argv[1]) != "change-font-size") return 64;
  auto defaults = UserDefaults::open(argv[2]);
  if (!defaults) return 2;
  const auto size = candidateFontSizeFromRawValue(std::strtol(argv[4], nullptr, 10));
  if (!size) return 64;

  MainQueue main;
  NotificationCenter center(&main);
  DistributedNotificationCenter distributed(argv[3]);
  DarwinNotificationHelper darwin(distributed, center);
  int received = 0;
  auto token = darwin.observe(std::string(DarwinNotificationHelper::kSettingsChanged),
                              [&](const Notification&) { ++received; });

  KeyboardSettingsStore store(InputMode::chinese, KeyboardSettingsStoreServices{
                                                      .defaults = defaults,
                                                      .center = &center,
                                                      .darwin = &darwin,
                                                      .mainQueue = &main,
                                                  });
  store.candidateFontSize = *size;
  main.pumpUntil([] { return false; }, std::chrono::seconds(1));
  center.removeObserver(token);
  std::printf("received %d\n", received);
  return 0;
}
