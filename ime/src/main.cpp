// Entry of the input-method program. With a command-line verb it performs
// that verb and exits; without one it serves the input-method connection of
// its bundle as a windowless Qt application until the process is ended.

#include <QApplication>
#include <QSocketNotifier>
#include <unistd.h>
#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "mivela/ai/CloudAIQuickPinyinManager.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/engine/views/QtTextMeasurer.h"
#include "mivela/ime/AppDelegate.h"
#include "mivela/ime/BundleEntry.h"
#include "mivela/ime/IBusInputMethod.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/ime/MivelaInstaller.h"
#include "mivela/ime/TranslationPanelController.h"
#include "mivela/ime/VoiceInputBinding.h"
#include "mivela/ime/views/QtScreenGeometry.h"
#include "mivela/lexicon/DatabaseBootstrap.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/IBusComponentFile.h"
#include "mivela/platform/HeapTuning.h"
#include "mivela/platform/InputMethodServer.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/QtMainQueueDriver.h"
#include "mivela/platform/RunningInputMethods.h"
#include "mivela/platform/TerminationSignals.h"

namespace mivela {
namespace {

// Prints each step of a verb, failures to the error output; whether all
// succeeded.
bool printReport(const InstallerReport& report) {
  bool succeeded = true;
  for (const auto& step : report) {
    if (step.outcome == InstallerStep::Outcome::failed) {
      succeeded = false;
      std::fprintf(stderr, "%s\n", step.text.c_str());
    } else {
      std::printf("%s\n", step.text.c_str());
    }
  }
  return succeeded;
}

// Performs the verb of the command line and answers the exit status;
// nothing when there is no verb.
std::optional<int> handleCommandLineVerbs(const std::vector<std::string>& arguments) {
  const auto verb = BundleEntry::commandLineVerb(arguments);
  if (!verb) return std::nullopt;
  if (*verb == CommandLineVerb::quit) {
    // Every running copy of this program; this process ends by returning.
    const std::size_t asked = RunningInputMethods::terminateOthers(RunningInputMethods::currentExecutable());
    if (asked == 0) {
      std::printf("no running copy of the input method to end\n");
    } else {
      std::printf("asked %zu running %s of the input method to end\n", asked, asked == 1 ? "copy" : "copies");
    }
    return 0;
  }
  // Activation also switches a running IBus daemon to the engine.
  const MivelaInstaller installer(std::string(MivelaInstaller::kBundleIdentifier),
                                  std::string(MivelaInstaller::kInputSourceIdentifier),
                                  {.selectSystemInputSource = [](const std::string& id) {
                                    return IBusInputMethod::selectEngine(id, std::chrono::seconds(20));
                                  }});
  bool succeeded = true;
  switch (*verb) {
    case CommandLineVerb::registerBundle:
      succeeded = printReport(installer.registerBundle());
      break;
    case CommandLineVerb::activate:
      succeeded = printReport(installer.activate());
      break;
    case CommandLineVerb::install:
      succeeded = printReport(installer.registerBundle());
      succeeded = printReport(installer.activate()) && succeeded;
      break;
    case CommandLineVerb::quit:
      break;
  }
  std::fflush(stdout);
  return succeeded ? 0 : 1;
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

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Where the panels are drawn when the user has not chosen (QT_QPA_PLATFORM):
// the desktop's display, else off screen. Without any display (a console,
// ssh) off screen from the start; with a display that cannot be opened (a
// session whose display is not up yet) Qt falls back to off screen instead
// of aborting. The display named, for the notice; empty without one.
std::string choosePlatform() {
  if (!environmentValue("QT_QPA_PLATFORM").empty()) return {};
  const std::string x11 = environmentValue("DISPLAY");
  const std::string wayland = environmentValue("WAYLAND_DISPLAY");
  if (x11.empty() && wayland.empty()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return {};
  }
  ::setenv("QT_QPA_PLATFORM", x11.empty() ? "wayland;offscreen" : "xcb;offscreen", 1);
  return x11.empty() ? "WAYLAND_DISPLAY=" + wayland : "DISPLAY=" + x11;
}

// Serves until the application ends; the status to exit with.
int startInputMethodServer(int argc, char** argv) {
  keepFreedHeapForReuse();
  // From the start: a request to end that comes early waits for the loop.
  termination_signals::install();
  // The lexicon's check (and the first start's copy or a repair) runs on its
  // own queue while the rest of the program is set up.
  DatabaseBootstrap::shared().start();
  previousQtMessageHandler = qInstallMessageHandler(filterQtMessages);
  const bool platformChosen = !environmentValue("QT_QPA_PLATFORM").empty();
  const std::string display = choosePlatform();
  QApplication application(argc, argv);
  if (!platformChosen && QGuiApplication::platformName() == QLatin1String("offscreen")) {
    logLine(display.empty() ? "MivelaKeyboard: no display (DISPLAY and WAYLAND_DISPLAY are not set): the panels "
                              "are drawn off screen"
                            : "MivelaKeyboard: the display " + display +
                                  " cannot be opened: the panels are drawn off screen");
  }
  installQtMainQueueDriver(MainQueue::shared());
  // Candidate pages are packed with the widths the panel will draw.
  installQtCandidateTextMeasurer();

  // The composition model asks the chat provider for the AI quick-pinyin
  // candidate; set before the controllers create it.
  KeyViewModel::setSharedAIQuickPinyinManager(CloudAIQuickPinyinManager::shared());

  const Bundle& bundle = Bundle::main();
  const std::string connectionName = BundleEntry::connectionName(bundle);
  auto context = IMEControllerContext::forProcess();
  // The lexicon is in place (the first start's copy, the repair of a file
  // that is no lexicon) before the socket and IBus take any key: a key typed
  // meanwhile would find no lexicon to compose with. The integrity check
  // runs on while keys are served; a repair it asks for holds the lookups.
  DatabaseBootstrap::shared().waitUntilIdle();
  // One controller per client, of the socket server and of IBus alike; a
  // finished dictation turn is translated by the composition model's service.
  const auto makeController = [context](const std::shared_ptr<TextInputClient>& client) {
    auto controller = MivelaIMEController::create(context, client);
    if (!controller) return controller;
    ControllerRoutes routes = controller->routes();
    routes.translation = TranslationPanelController::forProcess(controller);
    routes.voice = VoiceInputBinding::make(
        controller, {.translateTurn = [](const std::string& turn) {
          if (const auto& service = KeyViewModel::shared()->translationService()) service->translateText(turn);
        }});
    controller->setRoutes(std::move(routes));
    return controller;
  };
  InputMethodServer server(connectionName, bundle.bundleIdentifier(), makeController);
  if (const auto started = server.start(); started != InputMethodServer::StartResult::started) {
    logLine("MivelaKeyboard: cannot serve " + connectionName +
            (started == InputMethodServer::StartResult::nameInUse ? ": another copy serves it" : ""));
    return 1;
  }
  logLine("MivelaKeyboard: serving " + connectionName + " at " + server.socketPath().string());

  // Desktop applications reach the same controllers through IBus.
  const bool startedByIBus = std::find(argv + 1, argv + argc, IBusComponentFile::kServeArgument) != argv + argc;
  IBusInputMethod ibus(
      makeController,
      {.componentName = bundle.bundleIdentifier(),
       .description = bundle.infoString("CFBundleName").value_or(bundle.bundleIdentifier()),
       .engines = {{std::string(MivelaInstaller::kInputSourceIdentifier), "Mivela 拼音"}},
       .startedByIBus = startedByIBus,
       .toPlatformRect =
           [](const TextRect& rect) {
             return platformRect(QRect(static_cast<int>(rect.x), static_cast<int>(rect.y),
                                       static_cast<int>(rect.width), static_cast<int>(rect.height)),
                                 qtFlipBase());
           },
       .waylandSession = std::getenv("WAYLAND_DISPLAY") != nullptr && *std::getenv("WAYLAND_DISPLAY") != '\0',
       .quit = [] { QCoreApplication::exit(0); }});
  ibus.start();
  // A request to end (SIGTERM from "--quit" or the session, SIGINT, SIGHUP)
  // ends the loop, so that the socket, its lock and the notification socket
  // are removed on the way out.
  std::unique_ptr<QSocketNotifier> endRequests;
  if (const int requests = termination_signals::install(); requests >= 0) {
    endRequests = std::make_unique<QSocketNotifier>(requests, QSocketNotifier::Read);
    QObject::connect(endRequests.get(), &QSocketNotifier::activated, [requests] {
      char number = 0;
      while (::read(requests, &number, 1) == 1) {
      }
      logLine("MivelaKeyboard: asked to end (signal " + std::to_string(static_cast<int>(number)) + ")");
      QCoreApplication::exit(0);
    });
  }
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
  if (const auto unknown = mivela::BundleEntry::unknownArgument(arguments)) {
    std::fprintf(stderr, "unknown option: %s\n", unknown->c_str());
    std::fputs(mivela::BundleEntry::usage(argc > 0 ? argv[0] : "MivelaKeyboardMacOs").c_str(), stderr);
    return 2;
  }
  if (const auto status = mivela::handleCommandLineVerbs(arguments)) return *status;
  return mivela::startInputMethodServer(argc, argv);
}
