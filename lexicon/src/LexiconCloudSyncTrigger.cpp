/*
 * Passes a sync request on to the engine, ignoring the engine's bool when it calls the optional
 * completion.
 */
#include "mivela/lexicon/LexiconCloudSyncTrigger.h"

#include "mivela/lexicon/iCloudSyncManager.h"

namespace mivela {

void LexiconCloudSyncTrigger::sync(bool force, std::function<void()> completion) {
  engine_.sync(force, std::nullopt, [completion = std::move(completion)](bool) {
    if (completion) completion();
  });
}

}  // namespace mivela
