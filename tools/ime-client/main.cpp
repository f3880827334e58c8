// mivela-ime-client: connects to the input-method server as a client
// application with a one-line text field. Interactive on a terminal, or
// driven by a script of commands (see README.md).

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "ClientSession.h"
#include "ScriptRunner.h"
#include "TerminalSession.h"
#include "mivela/platform/InputMethodServer.h"

namespace {

constexpr const char* kUsage =
    "usage: mivela-ime-client [--connection NAME | --socket PATH] [--bundle-id ID]\n"
    "                         [--no-caret] [--no-text] [--zero-rect] [--slow MS] [--timeout MS]\n"
    "                         [--script FILE|-] [--verbose]\n";

}  // namespace

// Returns 2 when the arguments, the socket name, the connection or the script file fail; after
// that the status is the one from runScript or runTerminal.
int main(int argc, char** argv) {
  std::string connection = "MivelaIM_1_Connection";
  std::string socketPath;
  std::string bundleIdentifier = "org.mivela.terminal";
  std::string scriptPath;
  bool verbose = false;
  mivela::TextInputDocumentOptions documentOptions;
  mivela::InputMethodClientOptions clientOptions;
  // The terminal has no candidate panel: the client draws the page itself.
  clientOptions.showsCandidates = true;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // An option that needs a value but comes last matches no branch, so it ends in the usage text.
    const bool hasValue = i + 1 < argc;
    if (argument == "--connection" && hasValue) {
      connection = argv[++i];
    } else if (argument == "--socket" && hasValue) {
      socketPath = argv[++i];
    } else if (argument == "--bundle-id" && hasValue) {
      bundleIdentifier = argv[++i];
    } else if (argument == "--no-caret") {
      documentOptions.reportsCaret = false;
    } else if (argument == "--no-text") {
      documentOptions.providesText = false;
    } else if (argument == "--zero-rect") {
      documentOptions.zeroRectangles = true;
    } else if (argument == "--slow" && hasValue) {
      // The value is taken as whole milliseconds, as it is for the timeout.
      clientOptions.answerDelay = std::chrono::milliseconds(std::atoi(argv[++i]));
    } else if (argument == "--timeout" && hasValue) {
      clientOptions.replyTimeout = std::chrono::milliseconds(std::atoi(argv[++i]));
    } else if (argument == "--script" && hasValue) {
      scriptPath = argv[++i];
    } else if (argument == "--verbose") {
      verbose = true;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  // Copied after the loop so that the document and the connection get the same identifier,
  // including one given by --bundle-id.
  documentOptions.bundleIdentifier = bundleIdentifier;
  // A path from --socket wins over --connection, whichever comes first; the name is turned into a
  // path only when no path was given.
  if (socketPath.empty()) {
    const auto path = mivela::InputMethodServer::socketPathFor(connection);
    if (!path) {
      std::cerr << "no socket for the connection name " << connection << "\n";
      return 2;
    }
    socketPath = path->string();
  }

  mivela::imeclient::ClientSession session(documentOptions, clientOptions);
  std::string error;
  if (!session.connect(socketPath, bundleIdentifier, error)) {
    // Goes to standard output, where the script results also go, so a program that reads those
    // sees the failure too.
    std::cout << "error cannot connect to " << socketPath << ": " << error << std::endl;
    return 2;
  }
  if (!scriptPath.empty() && scriptPath != "-") {
    // Opened after connecting, so an unreadable script is reported only once the connection
    // stands.
    std::ifstream script(scriptPath);
    if (!script) {
      std::cerr << "cannot read " << scriptPath << "\n";
      return 2;
    }
    return mivela::imeclient::runScript(session, script, std::cout);
  }
  // With no --script, a terminal on standard input starts the interactive session and piped input
  // is run as a script. "--script -" reads commands from standard input even on a terminal. The
  // verbose flag has an effect only in the interactive session.
  if (scriptPath.empty() && ::isatty(STDIN_FILENO)) return mivela::imeclient::runTerminal(session, verbose);
  return mivela::imeclient::runScript(session, std::cin, std::cout);
}
