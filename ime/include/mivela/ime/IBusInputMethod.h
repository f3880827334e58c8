#pragma once
// The input method as an IBus engine inside the input-method process. It
// connects to the user's IBus daemon (now, or whenever one appears), offers
// the engines of its component and makes one controller per engine
// instance that IBus creates. IBus's calls arrive on the main thread (the
// Qt loop runs the GLib main context): focus in activates the controller
// with a client for that focus (binding it to the shared composition
// model) and offers the controller's menu as IBus properties, focus out
// deactivates it, reset lets the composition go (IBus commits the preedit,
// which holds the text a commit of the composition gives, itself on reset
// and on focus loss), choosing a property performs that menu item, and
// key events go to the controller as its key events,
// but only while it is the one bound; any other instance answers "not
// handled". One per process; main thread. Nothing of IBus shows in this
// header.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mivela/platform/TextRange.h"

namespace mivela {

class MivelaIMEController;
class TextInputClient;

struct IBusInputMethodOptions {
  // The component's D-Bus name (the bundle identifier) and its engines
  // (the input sources' identifiers) with the names shown to the user.
  std::string componentName;
  std::string description;
  std::vector<std::pair<std::string, std::string>> engines;
  // Started by IBus from the component file: the component is IBus's
  // already, and the process ends when the daemon goes. Otherwise the
  // process registers the component itself when the daemon lacks it, and
  // waits for the next daemon when one goes.
  bool startedByIBus = false;
  // IBus's caret rectangle (screen pixels, y downwards) as the platform's.
  std::function<TextRect(const TextRect&)> toPlatformRect = nullptr;
  // A Wayland session: the desktop's panel draws every page of candidates
  // (IBus's lookup table), as the input method's windows cannot be placed
  // at the caret. Elsewhere it does so only for applications that give no
  // caret rectangle.
  bool waylandSession = false;
  // Ends the process (startedByIBus, when the daemon has gone).
  std::function<void()> quit = nullptr;
};

class IBusInputMethod {
 public:
  using ControllerFactory =
      std::function<std::shared_ptr<MivelaIMEController>(const std::shared_ptr<TextInputClient>& client)>;

  IBusInputMethod(ControllerFactory factory, IBusInputMethodOptions options);
  ~IBusInputMethod();
  IBusInputMethod(const IBusInputMethod&) = delete;
  IBusInputMethod& operator=(const IBusInputMethod&) = delete;

  // Starts watching for the daemon; serves as soon as it is reachable.
  void start();
  // Connected to a daemon and offering the engines.
  bool isServing() const;

  // Asks the user's IBus daemon to switch to `engineName` now; false, with
  // a log line, when no daemon answers in time or it refuses (the engine
  // unknown to it). Any thread without a running GLib loop of its own.
  static bool selectEngine(const std::string& engineName, std::chrono::milliseconds timeout);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace mivela
