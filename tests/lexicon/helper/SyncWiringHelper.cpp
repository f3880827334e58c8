// A program wired as the two programs are, for the tests of the lexicon's
// cloud sync wiring: the repository and sync engine the programs build, and
// a settings model, over the App Group container named on the command line.
// Each run is a fresh process, so everything starts from that container.
//
//   <container> <scratch> delete-chinese <word>
//       deletes the word through the shared repository, waits until the row
//       is gone (at most 10 s) and prints "deleted <true|false>"
//   <container> <scratch> switch-sync-on
//       switches cloud sync on in the shared settings model and prints
//       "synced <lastSyncTimestamp>" once the sync it started has ended
//       (at most 20 s)
//
// Repository and engine log lines go to standard output as well.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "mivela/core/AppGroupsManager.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/lexicon/LexiconCloudSyncTrigger.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/ProcessLexicon.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"

namespace {

using namespace mivela;

// The lexicon as the programs build it.
ProcessLexicon buildLexicon() {
  return makeProcessLexicon({.appGroups = &AppGroupsManager::shared(),
                             .defaults = SharedUserDefaults::shared().userDefaultsPointer(),
                             .mainQueue = &MainQueue::shared()});
}

bool waitForDatabase(PinyinRepository& repository) {
  return MainQueue::shared().pumpUntil([&] { return repository.isReady(); }, std::chrono::seconds(10));
}

int deleteChinese(const std::string& word) {
  const ProcessLexicon lexicon = buildLexicon();
  auto& repository = lexicon.repository;
  if (!waitForDatabase(repository)) return 3;
  const bool deleted = repository.deleteChineseWordByText(word);
  // With sync on the row goes once the store holds its deletion.
  MainQueue::shared().pumpUntil(
      [&] {
        const auto rows = repository.database()->query("SELECT COUNT(*) AS n FROM chinese_table WHERE word = ?", {word});
        return !rows.empty() && rows.front().integer("n") == 0;
      },
      std::chrono::seconds(10));
  lexicon.cloudSync.waitUntilIdle();
  std::printf("deleted %s\n", deleted ? "true" : "false");
  return 0;
}

int switchSyncOn() {
  const ProcessLexicon lexicon = buildLexicon();
  if (!waitForDatabase(lexicon.repository)) return 3;
  // Never destroyed, as in the programs: a sync may still run at the end.
  auto* darwin = new DarwinNotificationHelper(DistributedNotificationCenter::shared(), NotificationCenter::shared());
  auto* store = new KeyboardSettingsStore(InputMode::chinese,
                                          KeyboardSettingsStoreServices{
                                              .defaults = SharedUserDefaults::shared().userDefaultsPointer(),
                                              .center = &NotificationCenter::shared(),
                                              .darwin = darwin,
                                              .mainQueue = &MainQueue::shared(),
                                          });
  auto& settings = *store;
  // The programs' start-up line.
  settings.setCloudSyncTrigger(std::make_shared<LexiconCloudSyncTrigger>(lexicon.cloudSync));
  settings.isCloudSyncEnabled = true;
  if (!*settings.isSyncing) return 4;
  if (!MainQueue::shared().pumpUntil([&] { return !*settings.isSyncing; }, std::chrono::seconds(20))) return 5;
  std::printf("synced %lld\n", static_cast<long long>(*settings.lastSyncTimestamp));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 64;
  // Before any process-wide instance exists: the container, and a scratch
  // home for everything else the programs would keep in the user's folders.
  const std::string scratch = argv[2];
  ::setenv("MIVELA_GROUP_CONTAINER", argv[1], 1);
  ::setenv("HOME", scratch.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
  MainQueue::shared().bindToCurrentThread();

  const std::string_view action = argv[3];
  int status = 64;
  if (action == "delete-chinese" && argc == 5) status = deleteChinese(argv[4]);
  if (action == "switch-sync-on" && argc == 4) status = switchSyncOn();
  std::fflush(nullptr);
  // Engine and store threads may still run: end without static destructors.
  std::_Exit(status);
}
