#pragma once
// The page of the "shortcuts" tab: a recorder row for each configurable
// shortcut of the input method (voice input's only where the system offers
// voice input), the fixed keys of typing and, where voice input is offered,
// the keys of voice input, the first of which follows the recorded
// voice-input shortcut. Recorded shortcuts are stored at once through the
// window's settings model. Main thread.

#include <QWidget>

namespace mivela {

class KeyboardSettingsStore;
class SystemInfo;

class ShortcutSettingsSection : public QWidget {
 public:
  ShortcutSettingsSection(KeyboardSettingsStore& settings, const SystemInfo& system, QWidget* parent = nullptr);
};

}  // namespace mivela
