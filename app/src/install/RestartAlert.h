#pragma once
// The alert that follows a finished installation: "Install_Completed" with
// a message, a destructive button that restarts (named `nowName` for tests)
// and "Restart_Later", which only closes it. Window-modal over `parent`,
// deleted when closed. Main thread.

#include <QMessageBox>
#include <QString>

#include <functional>

namespace mivela {

QMessageBox* openRestartAlert(QWidget* parent, const QString& message, const QString& nowTitle, const QString& nowName,
                              std::function<void()> onNow);

}  // namespace mivela
