/*
 * Building a SyncDevice opens a repository on the fixture's database and then an engine on top of
 * it, both with the same defaults and manual clock. A test starts a cycle with sync(), which pumps
 * the main queue until the engine answers, and calls drain() to bring engine, store and queue to
 * rest. The set-returning queries describe rows by text instead of id, so two devices can be
 * compared directly.
 */
#pragma once
// A simulated device for the sync tests: its own lexicon database, defaults,
// manual clock, main queue, record-store view and sync engine, on a record
// folder that other simulated devices may share. Use from the test thread.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/CloudRecordStore.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/LexiconFixture.h"

namespace mivela::test {

// In seconds since the wall clock's epoch; a device with an offset of -60 starts at 1'799'999'940.
inline constexpr std::int64_t kSyncEpoch = 1'800'000'000;

class SyncDevice {
 public:
  // The engine pauses `batchPause` between batches on the manual clock.
  SyncDevice(const std::filesystem::path& home, const std::filesystem::path& storeFolder,
             std::int64_t clockOffsetSeconds = 0, Clock::Duration batchPause = Clock::Duration::zero())
      : fixture(home / "keyboard.db"),
        clock(std::make_shared<ManualClock>(Clock::WallTime(std::chrono::seconds(kSyncEpoch + clockOffsetSeconds)))),
        mainQueue(clock),
        defaults(UserDefaults::inMemory()),
        store(CloudRecordStore::create({.folder = storeFolder, .stateFolder = home / "store-state", .clock = clock})) {
    defaults->set("isDatabaseInitialized", PropertyValue(true));
    defaults->set("isCloudSyncEnabled", PropertyValue(true));
    // The push callback reads `engine` only when called, so the repository can exist before the
    // engine that needs a pointer to it. No deletion may push before `engine` is set, and the
    // captured `this` ties the device to one address.
    repository = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [path = fixture.path()](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
        .clock = clock,
        .connectInBackground = false,
        .isCloudSyncEnabled = [defaults = defaults] { return defaults->boolForKey("isCloudSyncEnabled"); },
        .pushDeletedWord =
            [this](const std::string& table, std::int64_t id, std::function<void(bool)> completion) {
              engine->pushRecordNow(table, id, std::move(completion));
            },
    });
    repository->openDatabase(false);
    engine = iCloudSyncManager::create({
        .store = [store = store] { return store; },
        .repository = repository.get(),
        .defaults = defaults,
        .clock = clock,
        .mainQueue = &mainQueue,
        .batchPause = batchPause,
    });
  }

  ~SyncDevice() {
    // Let running work finish before the database it uses goes away.
    drain();
  }

  // Starts a cycle and waits for its completion; nothing when it never came.
  std::optional<bool> sync(bool force = true, std::optional<bool> fullPull = std::nullopt) {
    // Keeps a completion that reports false apart from one that did not come before the pump gave
    // up.
    std::optional<bool> result;
    engine->sync(force, fullPull, [&](bool pulled) { result = pulled; });
    mainQueue.pumpUntil([&] { return result.has_value(); }, std::chrono::seconds(30));
    return result;
  }

  // Runs what the main queue holds until `done`.
  bool pumpUntil(const std::function<bool()>& done) { return mainQueue.pumpUntil(done, std::chrono::seconds(30)); }

  // Waits until no cycle runs and everything asked of the store and the
  // engine so far has been answered.
  void drain() {
    mainQueue.pumpUntil([&] { return !engine->isSyncing(); }, std::chrono::seconds(30));
    // A test may have told the store to lose or delay answers; both are undone first, or the query
    // below might go unanswered.
    store->setLosesCompletions(false);
    store->setResponseDelay({});
    engine->waitUntilIdle();
    std::promise<void> done;
    // Only a marker: its result is ignored. The test thread blocks on it without pumping, so the
    // answer must not depend on the main queue.
    store->query("drained", Clock::WallTime{}, 1, nullptr,
                 [&](const std::optional<CloudQueryCursor>&, const std::optional<CloudError>&) { done.set_value(); });
    done.get_future().wait_for(std::chrono::seconds(30));
    // Store answers may have given the engine more work, so it is waited for again before the main
    // queue runs.
    engine->waitUntilIdle();
    mainQueue.pump();
  }

  std::int64_t now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock->now().time_since_epoch()).count();
  }
  std::int64_t anchor() const { return defaults->integerForKey(iCloudSyncManager::lastSyncKey); }

  DatabaseManager& db() { return fixture.database(); }
  // The statement must name its number `n`, as in SELECT COUNT(*) AS n. No row or no integer gives
  // -1, distinct from a count of 0.
  std::int64_t count(const std::string& sql, const DatabaseParameters& parameters = {}) {
    const auto rows = db().query(sql, parameters);
    return rows.empty() ? -1 : rows.front().integer("n").value_or(-1);
  }

  // The user content, by text, that must agree between devices.
  std::set<std::tuple<std::string, std::string, std::int64_t>> chineseWords() {
    // The deletion flag is part of each entry, so a word deleted on one device only makes the sets
    // differ.
    std::set<std::tuple<std::string, std::string, std::int64_t>> words;
    for (const auto& row : db().query("SELECT word, pinyin, is_deleted FROM chinese_table")) {
      words.emplace(row.text("word").value_or(""), row.text("pinyin").value_or(""),
                    row.integer("is_deleted").value_or(-1));
    }
    return words;
  }
  std::set<std::string> englishWords() {
    std::set<std::string> words;
    for (const auto& row : db().query("SELECT word, is_deleted FROM english_table")) {
      words.insert(row.text("word").value_or("") + (row.integer("is_deleted") == 1 ? " (deleted)" : ""));
    }
    return words;
  }
  // Ids serve only to join the tables. A mapping that lacks either word row drops out of the
  // result.
  std::set<std::string> mappings() {
    std::set<std::string> pairs;
    for (const auto& row :
         db().query("SELECT c.word AS cn, e.word AS en, m.is_deleted AS d FROM cn_en_mapping m "
                    "JOIN chinese_table c ON m.cn_id = c.id JOIN english_table e ON m.en_id = e.id")) {
      pairs.insert(row.text("cn").value_or("") + "=" + row.text("en").value_or("") +
                   (row.integer("d") == 1 ? " (deleted)" : ""));
    }
    return pairs;
  }
  // An entry reads like "你好=hello x2 - (deleted)", where the dash stands for a missing mark.
  std::set<std::string> learningRows() {
    std::set<std::string> rows;
    for (const auto& row : db().query(
             "SELECT c.word AS cn, e.word AS en, l.count AS n, l.mark AS mark, l.is_deleted AS d FROM learning_table l "
             "JOIN chinese_table c ON l.cn_id = c.id JOIN english_table e ON l.en_id = e.id")) {
      rows.insert(row.text("cn").value_or("") + "=" + row.text("en").value_or("") + " x" +
                  std::to_string(row.integer("n").value_or(0)) + " " + row.text("mark").value_or("-") +
                  (row.integer("d") == 1 ? " (deleted)" : ""));
    }
    return rows;
  }

  // Declaration order matters: the queue and store are built from `clock`, and `engine`, declared
  // last, is released before the repository and queue it has raw pointers to.
  LexiconFixture fixture;
  std::shared_ptr<ManualClock> clock;
  MainQueue mainQueue;
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<CloudRecordStore> store;
  std::unique_ptr<PinyinRepository> repository;
  std::shared_ptr<iCloudSyncManager> engine;
};

}  // namespace mivela::test
