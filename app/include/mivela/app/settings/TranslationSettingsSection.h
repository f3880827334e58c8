#pragma once
// The page of the "translation" tab: the seven switches of English typing
// and English lookup, bound to the window's settings model. Main thread.

#include <QWidget>

namespace mivela {

class KeyboardSettingsStore;

class TranslationSettingsSection : public QWidget {
 public:
  explicit TranslationSettingsSection(KeyboardSettingsStore& settings, QWidget* parent = nullptr);
};

}  // namespace mivela
