#pragma once
// The menu an input controller offers in the input menu: titled items, each
// naming the action it performs, and separators. On the server each item
// carries the handler that performs it; a client sees titles and actions
// only. Main thread.

#include <functional>
#include <string>
#include <vector>

namespace mivela {

struct InputMenuItem {
  std::string title;
  // The action's name, as a client chooses it ("quitService").
  std::string action;
  bool isSeparator = false;
  // Runs the action; empty on the client side.
  std::function<void()> perform = nullptr;

  static InputMenuItem separator() { return {.title = {}, .action = {}, .isSeparator = true, .perform = nullptr}; }
};

using InputMenu = std::vector<InputMenuItem>;

}  // namespace mivela
