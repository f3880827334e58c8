#pragma once
// Turns the signals that ask a process to end (SIGTERM, SIGINT, SIGHUP) into
// a readable descriptor, so that the program's event loop can end normally
// and its files (sockets, locks) are removed by their owners on the way out.

namespace mivela::termination_signals {

// Installs the handlers once per process; the descriptor that becomes
// readable when one of the signals arrives, or -1 when none could be set up.
int install();

}  // namespace mivela::termination_signals
