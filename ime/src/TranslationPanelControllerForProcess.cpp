// The input-method process's wiring of a controller's translation panel.

#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/ime/TranslationPanelController.h"

namespace mivela {

std::shared_ptr<TranslationPanelController> TranslationPanelController::forProcess(
    std::weak_ptr<MivelaIMEController> controller) {
  // The card speaks through the process's pronunciation player.
  static auto* silent = new SilentAudioPlayerManager();
  const auto owner = controller.lock();
  AudioPlayerManager* player = owner ? &owner->context().audioPlayer() : silent;
  // The desktop is asked once per session, off the main thread: asked now,
  // the answer is ready by the time a word is looked up.
  Workspace().cachedHasHandler("eudic");
  return create(std::move(controller),
                {.coordinator = nullptr,
                 .audioPlayer = player,
                 .openURL = [](const std::string& url) { return Workspace().open(url); },
                 .hasSchemeHandler = [](const std::string& scheme) { return Workspace().cachedHasHandler(scheme); },
                 .clipboardText = nullptr});
}

}  // namespace mivela
