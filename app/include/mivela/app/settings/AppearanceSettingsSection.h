#pragma once
// The page of the "appearance" tab: the candidate bar's orientation, font
// size, composition mode and dual-candidate output, and the language of the
// host program, each a pop-up bound to the window's settings model, which
// stores and announces every choice at once. Main thread.

#include <QWidget>

namespace mivela {

class KeyboardSettingsStore;

class AppearanceSettingsSection : public QWidget {
 public:
  explicit AppearanceSettingsSection(KeyboardSettingsStore& settings, QWidget* parent = nullptr);
};

}  // namespace mivela
