// A second process for the platform tests: works on a defaults store or on
// cross-process notifications as its arguments say, and reports on stdout.
//
//   defaults-set <file> <key> <text>
//   defaults-get <file> <key>              prints the text, or "<absent>"
//   defaults-fill <file> <prefix> <count>  stores <prefix><i> = i
//   defaults-increment <file> <key> <count>
//   notify-observe <folder> <name> <count> prints "ready", then "received <n>"
//                                          once <count> arrived (or 10 s passed)
//   notify-post <folder> <name>            prints how many sockets took it

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <condition_variable>
#include <mutex>

#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/UserDefaults.h"

namespace {

int defaults(std::string_view verb, char** argv) {
  auto store = mivela::UserDefaults::open(argv[2]);
  if (!store) return 2;
  const std::string key = argv[3];
  if (verb == "defaults-set") return store->set(key, std::string(argv[4])) ? 0 : 1;
  if (verb == "defaults-get") {
    store->synchronize();
    std::printf("%s\n", store->stringForKey(key).value_or("<absent>").c_str());
    return 0;
  }
  const long count = std::strtol(argv[4], nullptr, 10);
  for (long i = 0; i < count; ++i) {
    bool ok;
    if (verb == "defaults-fill") {
      ok = store->set(key + std::to_string(i), i);
    } else {
      ok = store->update(key, [](std::optional<mivela::PropertyValue> current) {
        const std::int64_t now = current && current->asInteger() ? *current->asInteger() : 0;
        return std::optional<mivela::PropertyValue>(now + 1);
      });
    }
    if (!ok) return 1;
  }
  return 0;
}

int notifications(std::string_view verb, char** argv) {
  mivela::DistributedNotificationCenter center(argv[2]);
  if (verb == "notify-post") {
    std::printf("%zu\n", center.post(argv[3]));
    return 0;
  }
  const long wanted = std::strtol(argv[4], nullptr, 10);
  std::mutex mutex;
  std::condition_variable arrived;
  long count = 0;
  if (center.addObserver(argv[3], [&](const std::string&) {
        std::lock_guard lock(mutex);
        ++count;
        arrived.notify_all();
      }) == 0) {
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::unique_lock lock(mutex);
  arrived.wait_for(lock, std::chrono::seconds(10), [&] { return count >= wanted; });
  std::printf("received %ld\n", count);
  return count >= wanted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string_view verb = argv[1];
  if ((verb == "defaults-set" || verb == "defaults-fill" || verb == "defaults-increment") && argc == 5)
    return defaults(verb, argv);
  if (verb == "defaults-get" && argc == 4) return defaults(verb, argv);
  if (verb == "notify-observe" && argc == 5) return notifications(verb, argv);
  if (verb == "notify-post" && argc == 4) return notifications(verb, argv);
  return 64;
}
