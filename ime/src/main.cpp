// Entry of the input-method program. With a command-line verb it performs
// that verb and exits; without one the composition root serves the
// input-method connection of its bundle as a windowless Qt application until
// the process is ended.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "mivela/ime/BundleEntry.h"
#include "mivela/ime/IBusInputMethod.h"
#include "mivela/ime/MivelaInstaller.h"
#include "mivela/platform/HostDesktopEntry.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/RunningInputMethods.h"
#include "process/InputMethodProcess.h"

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

// The copy carried inside a host bundle makes that host the handler of the
// settings addresses, as the host's own install does: its menu's 设置… then
// opens before the host has ever run. Nothing for any other copy.
InstallerReport registerHostAsSettingsHandler() {
  const auto host = BundleEntry::hostExecutable(Bundle::main().bundlePath());
  if (!host) return {};
  if (!HostDesktopEntry::install(*host)) {
    return {{InstallerStep::Outcome::failed,
             "cannot register " + host->string() + " as the handler of " +
                 std::string(HostDesktopEntry::kMimeType)}};
  }
  return {{InstallerStep::Outcome::done,
           "registered " + host->string() + " as the handler of " + std::string(HostDesktopEntry::kMimeType)}};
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
  const MivelaInstaller installer({.mainQueue = &MainQueue::shared(),
                                   .selectSystemInputSource = [](const std::string& id) {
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
      succeeded = printReport(registerHostAsSettingsHandler()) && succeeded;
      succeeded = printReport(installer.activate()) && succeeded;
      break;
    case CommandLineVerb::quit:
      break;
  }
  std::fflush(stdout);
  return succeeded ? 0 : 1;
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
  return mivela::InputMethodProcess::serve(argc, argv);
}
