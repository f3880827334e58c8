// Entry of the input-method process.

#include <QApplication>
#include <cstring>

#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/QtMainQueueDriver.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quit") == 0) {
      mivela::logLine("MivelaKeyboard: --quit, exiting");
      return 0;
    }
  }
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  mivela::installQtMainQueueDriver(mivela::MainQueue::shared());
  return QApplication::exec();
}
