// Entry of the input-method process: serves the input-method connection of
// the bundle until the process is ended.

#include <QApplication>
#include <cstring>

#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/InputMethodServer.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/QtMainQueueDriver.h"

namespace {

constexpr const char* kConnectionNameKey = "InputMethodConnectionName";
constexpr const char* kDefaultConnectionName = "MivelaIM_1_Connection";

}  // namespace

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

  const mivela::Bundle& bundle = mivela::Bundle::main();
  std::string connectionName = bundle.infoString(kConnectionNameKey).value_or("");
  if (connectionName.empty()) connectionName = kDefaultConnectionName;
  auto context = mivela::IMEControllerContext::forProcess();
  mivela::InputMethodServer server(connectionName, bundle.bundleIdentifier(),
                                   [context](const std::shared_ptr<mivela::TextInputClient>& client) {
                                     return mivela::MivelaIMEController::create(context, client);
                                   });
  if (server.start() != mivela::InputMethodServer::StartResult::started) {
    mivela::logLine("MivelaKeyboard: cannot serve " + connectionName);
    return 1;
  }
  mivela::logLine("MivelaKeyboard: serving " + connectionName + " at " + server.socketPath().string());
  return QApplication::exec();
}
