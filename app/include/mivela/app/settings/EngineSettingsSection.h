#pragma once
// The page of the "engine" tab: which engine serves translation, AI
// rewriting, speech output and speech input; the translation switches and
// the target language; and the rows that open the provider editors and the
// offline engines' pages. Every control is bound to the window's settings
// model, which stores each choice (with what it writes into the provider
// configurations) and announces it. Main thread.

#include <QWidget>

#include "mivela/app/DetailView.h"

class QAbstractButton;
class QMessageBox;

namespace mivela {

class DisclosureLink;
class KeyboardSettingsStore;
class NavigationStack;
class PickerRow;
class SegmentedPickerRow;

class EngineSettingsSection : public QWidget {
 public:
  EngineSettingsSection(KeyboardSettingsStore& settings, NavigationStack& stack, SettingsPageServices services,
                        QWidget* parent = nullptr);

  // In order: translation, AI rewriting, speech output, speech input.
  SegmentedPickerRow* engineRow(int index) const { return engines_[index]; }
  PickerRow* targetLanguageRow() const { return target_; }
  QAbstractButton* aiSupplementInfoButton() const { return info_; }
  // The information alert while it is shown, else null.
  QMessageBox* aiSupplementInfo() const { return alert_; }
  void showAISupplementInfo();
  // The row whose label has the localisation key `key`; null when none.
  DisclosureLink* link(const char* key) const;

 private:
  KeyboardSettingsStore& settings_;
  NavigationStack& stack_;
  const SettingsPageServices services_;
  SegmentedPickerRow* engines_[4] = {};
  PickerRow* target_ = nullptr;
  QAbstractButton* info_ = nullptr;
  QMessageBox* alert_ = nullptr;
};

}  // namespace mivela
