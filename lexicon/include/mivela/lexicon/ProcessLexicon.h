#pragma once
// The lexicon of one program as both programs build it: the repository over
// "keyboard.db" in the App Group container, the cloud sync engine that works
// on the repository's connection and, for the input method, the bootstrap
// that checks and migrates the file. Made once by each program's root and
// never destroyed: work on other threads may use them until the process
// ends.

#include <memory>

namespace mivela {

class AppGroupsManager;
class DatabaseBootstrap;
class MainQueue;
class PinyinRepository;
class UserDefaults;
class iCloudSyncManager;

// All required; each must live as long as the process.
struct ProcessLexiconServices {
  // Resolves the path of "keyboard.db" and the storage base.
  AppGroupsManager* appGroups = nullptr;
  // The shared defaults suite: the output mode, the sync switch and state.
  std::shared_ptr<UserDefaults> defaults = nullptr;
  MainQueue* mainQueue = nullptr;
};

struct ProcessLexicon {
  PinyinRepository& repository;
  iCloudSyncManager& cloudSync;
};

// The repository (connecting in the background) and its sync engine; a word
// deleted with sync on is pushed through the engine. Throws
// std::invalid_argument when a service is missing.
ProcessLexicon makeProcessLexicon(const ProcessLexiconServices& services);

// The bootstrap of the input-method process over `repository`, with a schema
// migrator of its own; not started. Throws std::invalid_argument when a
// service is missing.
DatabaseBootstrap& makeProcessDatabaseBootstrap(PinyinRepository& repository, const ProcessLexiconServices& services);

}  // namespace mivela
