#pragma once
// The settings window's content: a sidebar of every settings page and a
// navigation stack showing the chosen one. A requested page (from the
// settings address or the root view) is applied when the window first
// shows and whenever the request changes to another page; the same request
// again leaves the user's own choice alone. Main thread.

#include <QWidget>

#include <optional>

#include "mivela/app/DetailView.h"
#include "mivela/app/SettingsTab.h"
#include "mivela/platform/Cancellable.h"

class QLabel;
class QListWidget;

namespace mivela {

class KeyboardSettingsStore;
class NavigationStack;

class MainSettingsView : public QWidget {
 public:
  MainSettingsView(KeyboardSettingsStore& settings, std::optional<SettingsTab> initialTab,
                   SettingsPageServices services = {}, QWidget* parent = nullptr);

  // The request changed (or was made again).
  void setInitialTab(std::optional<SettingsTab> tab);
  // What the user does with the sidebar.
  void select(std::optional<SettingsTab> tab);
  std::optional<SettingsTab> selectedTab() const { return selected_; }

  QListWidget* sidebar() const { return sidebar_; }
  NavigationStack* navigationStack() const { return stack_; }

 private:
  void showSelection();
  void relocalize();

  KeyboardSettingsStore& settings_;
  const SettingsPageServices services_;
  QListWidget* sidebar_;
  NavigationStack* stack_;
  std::optional<SettingsTab> selected_ = SettingsTab::input;
  std::optional<SettingsTab> initialTab_;
  Cancellable languageWatch_;
};

}  // namespace mivela
