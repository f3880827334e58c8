#pragma once
// Lets the settings model start a sync of the user's lexicon: the
// CloudSyncTrigger of KeyboardSettingsStore over an iCloudSyncManager.
// Called on the main thread; owned by the programs' wiring, which hands it
// to the settings model.

#include <functional>

#include "mivela/core/CloudSyncTrigger.h"

namespace mivela {

class iCloudSyncManager;

class LexiconCloudSyncTrigger final : public CloudSyncTrigger {
 public:
  // `engine` must outlive the trigger.
  explicit LexiconCloudSyncTrigger(iCloudSyncManager& engine) : engine_(engine) {}

  // A full pull when forced (the user switched sync on), as the engine does
  // by default. The completion runs once, refused or finished.
  void sync(bool force, std::function<void()> completion) override;

 private:
  iCloudSyncManager& engine_;
};

}  // namespace mivela
