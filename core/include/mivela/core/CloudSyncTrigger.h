#pragma once
// How the settings model starts the cloud sync of the user lexicon without
// depending on the sync engine, which lives in a higher library and
// implements this. Called on the main thread; owned by whoever wires the
// programs together.

#include <functional>

namespace mivela {

class CloudSyncTrigger {
 public:
  virtual ~CloudSyncTrigger() = default;

  // Starts one sync; `force` bypasses the engine's throttle (its other
  // conditions still apply). `completion` must be called exactly once when
  // the sync has finished or was refused, on any thread.
  virtual void sync(bool force, std::function<void()> completion) = 0;
};

}  // namespace mivela
