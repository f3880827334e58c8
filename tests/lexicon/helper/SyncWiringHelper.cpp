// A program wired as the two programs are, for the tests of the lexicon's
// cloud sync wiring: the process-wide repository, sync engine and settings
// model over the App Group container named on the command line. Each run is
// a fresh process, so the process-wide instances start from that container.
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

#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/lexicon/LexiconCloudSyncTrigger.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/MainQueue.h"

namespace {

using namespace mivela;

bool waitForDatabase() {
  return MainQueue::shared().pumpUntil([] { return PinyinRepository::shared().isReady(); }, std::chrono::seconds(10));
}

int deleteChinese(const std::string& word) {
  if (!waitForDatabase()) return 3;
  auto& repository = PinyinRepository::shared();
  const bool deleted = repository.deleteChineseWordByText(word);
  // With sync on the row goes once the store holds its deletion.
  MainQueue::shared().pumpUntil(
      [&] {
        const auto rows = repository.database()->query("SELECT COUNT(*) AS n FROM chinese_table WHERE word = ?", {word});
        return !rows.empty() && rows.front().integer("n") == 0;
      },
      std::chrono::seconds(10));
  iCloudSyncManager::shared().waitUntilIdle();
  std::printf("deleted %s\n", deleted ? "true" : "false");
  return 0;
}

int switchSyncOn() {
  if (!waitForDatabase()) return 3;
  auto& settings = KeyboardSettingsStore::shared();
  // The programs' start-up line.
  settings.setCloudSyncTrigger(std::make_shared<LexiconCloudSyncTrigger>(iCloudSyncManager::shared()));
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
