#pragma once
// The page of the "voice" tab: the voice input page as the whole page where
// the system offers voice input, else only the notice that it does not;
// decided each time the page is built. Main thread.

#include <QWidget>

#include "mivela/app/settings/RetentionTimeSettingsView.h"

namespace mivela {

class KeyboardSettingsStore;
class SystemInfo;

class VoiceSettingsSection : public QWidget {
 public:
  // `voice` is used only where voice input is offered.
  VoiceSettingsSection(KeyboardSettingsStore& settings, const SystemInfo& system, RetentionTimeSettingsServices voice,
                       QWidget* parent = nullptr);
  // The voice input page; null where voice input is not offered.
  RetentionTimeSettingsView* voicePage() const { return voicePage_; }

 private:
  RetentionTimeSettingsView* voicePage_ = nullptr;
};

}  // namespace mivela
