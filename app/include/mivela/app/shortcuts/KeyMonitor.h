#pragma once
// The host's key monitor: while it lives, every key press of the program
// (with its shortcut override, so Tab, Escape and keys bound to shortcuts
// reach it too) goes to its handler and no further: no widget, action or
// shortcut sees it. Presses of a modifier key alone and of Caps Lock pass
// by untouched. Main thread.

#include <QObject>

#include <functional>

class QKeyEvent;

namespace mivela {

class KeyMonitor : public QObject {
 public:
  using Handler = std::function<void(const QKeyEvent&)>;

  // Installs itself on the running application; `handler` must not be null.
  explicit KeyMonitor(Handler handler, QObject* parent = nullptr);
  ~KeyMonitor() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Handler handler_;
};

}  // namespace mivela
