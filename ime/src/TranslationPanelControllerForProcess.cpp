// The input-method process's wiring of a controller's translation panel.

#include <QDesktopServices>
#include <QUrl>

#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/ime/TranslationPanelController.h"

namespace mivela {

std::shared_ptr<TranslationPanelController> TranslationPanelController::forProcess(
    std::weak_ptr<MivelaIMEController> controller) {
  // No speech output is wired into this process yet: the card's speak button
  // stays silent.
  static auto* player = new SilentAudioPlayerManager();
  return create(std::move(controller),
                {.coordinator = nullptr,
                 .audioPlayer = player,
                 .openURL = [](const std::string& url) {
                   return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
                 }});
}

}  // namespace mivela
