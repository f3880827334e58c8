// The input-method process's wiring of a controller's translation panel.

#include <QDesktopServices>
#include <QUrl>

#include "mivela/ime/TranslationPanelController.h"
#include "mivela/speech/SpeechAudioPlayerManager.h"

namespace mivela {

std::shared_ptr<TranslationPanelController> TranslationPanelController::forProcess(
    std::weak_ptr<MivelaIMEController> controller) {
  // The card's speak button plays through the process's pronunciation player.
  return create(std::move(controller),
                {.coordinator = nullptr,
                 .audioPlayer = &SpeechAudioPlayerManager::shared(),
                 .openURL = [](const std::string& url) {
                   return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
                 }});
}

}  // namespace mivela
