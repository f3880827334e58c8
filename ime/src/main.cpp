// Entry of the input-method program. With a command-line verb it performs
// that verb and exits; without one it serves the input-method connection of
// its bundle as a windowless Qt application until the process is ended.

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "mivela/ai/CloudAIQuickPinyinManager.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/views/QtTextMeasurer.h"
#include "mivela/ime/AppDelegate.h"
#include "mivela/ime/BundleEntry.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/ime/TranslationPanelController.h"
#include "mivela/ime/MivelaInstaller.h"
#include "mivela/platform/RunningInputMethods.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/HeapTuning.h"
#include "mivela/platform/InputMethodServer.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/QtMainQueueDriver.h"

namespace mivela {
namespace {

// Performs the verb of the command line; false when there is none.
bool handleCommandLineVerbs(const std::vector<std::string>& arguments) {
  const auto verb = BundleEntry::commandLineVerb(arguments);
  if (!verb) return false;
  if (*verb == CommandLineVerb::quit) {
    // Every running copy of this program; this process ends by returning.
    RunningInputMethods::terminateOthers(RunningInputMethods::currentExecutable());
    return true;
  }
  const MivelaInstaller installer;
  switch (*verb) {
    case CommandLineVerb::registerBundle:
      installer.registerBundle();
      break;
    case CommandLineVerb::activate:
      installer.activate();
      break;
    case CommandLineVerb::install:
      installer.registerBundle();
      installer.activate();
      break;
    case CommandLineVerb::quit:
      break;
  }
  return true;
}

QtMessageHandler previousQtMessageHandler = nullptr;

// Qt's log without the line that window systems without stacking (the
// offscreen and minimal platforms) print for every raise of a panel.
void filterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message == QLatin1String("This plugin does not support raise()")) return;
  if (previousQtMessageHandler) {
    previousQtMessageHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

// Serves until the application ends; the status to exit with.
int startInputMethodServer(int argc, char** argv) {
  keepFreedHeapForReuse();
  previousQtMessageHandler = qInstallMessageHandler(filterQtMessages);
  QApplication application(argc, argv);
  installQtMainQueueDriver(MainQueue::shared());
  // Candidate pages are packed with the widths the panel will draw.
  installQtCandidateTextMeasurer();

  // The composition model asks the chat provider for the AI quick-pinyin
  // candidate; set before the controllers create it.
  KeyViewModel::setSharedAIQuickPinyinManager(CloudAIQuickPinyinManager::shared());

  const Bundle& bundle = Bundle::main();
  const std::string connectionName = BundleEntry::connectionName(bundle);
  auto context = IMEControllerContext::forProcess();
  InputMethodServer server(connectionName, bundle.bundleIdentifier(),
                           [context](const std::shared_ptr<TextInputClient>& client) {
                             auto controller = MivelaIMEController::create(context, client);
                             if (controller) {
                               controller->setRoutes(
                                   {.translation = TranslationPanelController::forProcess(controller)});
                             }
                             return controller;
                           });
  if (const auto started = server.start(); started != InputMethodServer::StartResult::started) {
    logLine("MivelaKeyboard: cannot serve " + connectionName +
            (started == InputMethodServer::StartResult::nameInUse ? ": another copy serves it" : ""));
    return 1;
  }
  logLine("MivelaKeyboard: serving " + connectionName + " at " + server.socketPath().string());
  // The delegate's launch steps run first thing in the application loop.
  MainQueue::shared().post([] { AppDelegate::shared().applicationDidFinishLaunching(); });
  return QApplication::exec();
}

}  // namespace
}  // namespace mivela

int main(int argc, char** argv) {
  // The main queue belongs to this thread from the start.
  mivela::MainQueue::shared().bindToCurrentThread();
  const std::vector<std::string> arguments(argv, argv + argc);
  if (mivela::BundleEntry::asksForHelp(arguments)) {
    std::fputs(mivela::BundleEntry::usage(argc > 0 ? argv[0] : "MivelaKeyboardMacOs").c_str(), stdout);
    return 0;
  }
  if (mivela::handleCommandLineVerbs(std::vector<std::string>(argv, argv + argc))) return 0;
  return mivela::startInputMethodServer(argc, argv);
}
