#pragma once
// The interactive terminal client: the terminal in raw mode, each key sent
// to the input method as the platform's key event, and the line redrawn
// with its marked text and caret after every change. One thread.

namespace mivela::imeclient {

class ClientSession;

// Runs until Ctrl-C or Ctrl-D, or until the connection ends; returns the
// exit status. Standard input must be a terminal. `verbose`: the status
// after each key says whether the input method handled it or passed it.
int runTerminal(ClientSession& session, bool verbose);

}  // namespace mivela::imeclient
