#include "mivela/app/shortcuts/KeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <stdexcept>

#include "mivela/app/shortcuts/KeyCodes.h"

namespace mivela {

KeyMonitor::KeyMonitor(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {
  if (!handler_) throw std::invalid_argument("KeyMonitor needs a handler");
  if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

KeyMonitor::~KeyMonitor() {
  if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool KeyMonitor::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (KeyCodes::isModifierKey(key->key())) return false;
  // Taking the override keeps the key from every shortcut; the press that
  // follows comes here.
  key->accept();
  if (type == QEvent::KeyPress) {
    // A copy: the handler may end the monitor.
    const Handler handler = handler_;
    handler(*key);
  }
  return true;
}

}  // namespace mivela
