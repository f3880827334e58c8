/*
 * Turns termination signals into bytes on a pipe, so that ordinary code can react by reading the
 * descriptor from install(), which is -1 if the pipe could not be made.
 */
#include "mivela/platform/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace mivela::termination_signals {
namespace {

int writeEnd = -1;

void onSignal(int number) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
  errno = saved;
}

}  // namespace

int install() {
  static std::once_flag once;
  static int readEnd = -1;
  std::call_once(once, [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Both ends are stored before the handlers are installed, since a signal may arrive at once.
    readEnd = ends[0];
    writeEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
  });
  return readEnd;
}

}  // namespace mivela::termination_signals
