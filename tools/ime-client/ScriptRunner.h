#pragma once
// Runs the terminal client from a script, one command a line, printing one
// result per command; the end-to-end tests drive the input method this way.
// The commands are listed in README.md. One thread.

#include <istream>
#include <ostream>

namespace mivela::imeclient {

class ClientSession;

// Runs every line of `script`; returns the exit status: 0 after the last
// line or "quit", 3 when the connection ended, 1 after a bad command.
int runScript(ClientSession& session, std::istream& script, std::ostream& out);

}  // namespace mivela::imeclient
