/*
 * Puts the alert together on the heap and shows it without blocking, so the caller returns at once
 * and the answer arrives later through the buttons.
 */
#include "RestartAlert.h"

#include <QPushButton>

#include "mivela/app/HostText.h"

namespace mivela {

QMessageBox* openRestartAlert(QWidget* parent, const QString& message, const QString& nowTitle, const QString& nowName,
                              std::function<void()> onNow) {
  auto* alert = new QMessageBox(QMessageBox::NoIcon, hostText("Install_Completed"), message, QMessageBox::NoButton, parent);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  auto* now = alert->addButton(nowTitle, QMessageBox::DestructiveRole);
  now->setObjectName(nowName);
  now->setAccessibleName(nowTitle);
  auto* later = alert->addButton(hostText("Restart_Later"), QMessageBox::RejectRole);
  later->setObjectName(QStringLiteral("later"));
  later->setAccessibleName(later->text());
  // `parent` is the connection's context: once it is destroyed, `onNow` is no longer called, so
  // the callback may use it.
  QObject::connect(now, &QPushButton::clicked, parent, std::move(onNow));
  alert->open();
  return alert;
}

}  // namespace mivela
