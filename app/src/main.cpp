// Entry of the host settings application.

#include <QApplication>
#include <QMainWindow>

#include "mivela/platform/MainQueue.h"
#include "mivela/platform/QtMainQueueDriver.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  mivela::installQtMainQueueDriver(mivela::MainQueue::shared());
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Mivela Keyboard"));
  window.resize(720, 520);
  window.show();
  return QApplication::exec();
}
