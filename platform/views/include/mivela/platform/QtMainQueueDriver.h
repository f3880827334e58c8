#pragma once
// Drives a MainQueue from the Qt event loop of a program: posted work and
// due delayed work run on the Qt main thread. Install once, on the main
// thread, after the QApplication exists.

namespace mivela {

class MainQueue;

void installQtMainQueueDriver(MainQueue& queue);

}  // namespace mivela
