#pragma once
// The base of an input method's controller: the input-method server creates
// one for each client connection and calls it as the client gains and loses
// focus, for the client's key events and for the input menu. Subclasses
// override what they handle. Main thread; owned by the server's connection,
// released when the client goes.

#include <cstdint>
#include <memory>
#include <string>

#include "mivela/platform/InputMenu.h"
#include "mivela/platform/KeyEvent.h"
#include "mivela/platform/TextInputClient.h"

namespace mivela {

class InputController {
 public:
  using Sender = std::shared_ptr<TextInputClient>;

  // `client` is the connection's client; the controller holds it weakly.
  explicit InputController(const Sender& client);
  virtual ~InputController();
  InputController(const InputController&) = delete;
  InputController& operator=(const InputController&) = delete;

  // The client of this controller's connection; null once it has gone.
  Sender client() const { return client_.lock(); }

  // The client gained focus. The base marks the session active.
  virtual void activateServer(const Sender& sender);
  // The client lost focus. The base marks the session inactive.
  virtual void deactivateServer(const Sender& sender);
  // The client asks to finish the composition now (a click elsewhere).
  virtual void commitComposition(const Sender& sender);
  // Which events reach handleEvent (EventMask bits). The base asks for key downs.
  virtual std::uint64_t recognizedEvents() const;
  // True when the controller used the event; the client then does nothing.
  virtual bool handleEvent(const KeyEvent& event, const Sender& sender);
  // Text the client typed without a key event (paste-like input); true when used.
  virtual bool inputText(const std::string& text, const Sender& sender);
  // The controller's entries of the input menu, built afresh on each request.
  virtual InputMenu menu();

  // Between the base's activateServer and deactivateServer.
  bool isActive() const { return isActive_; }

 private:
  std::weak_ptr<TextInputClient> client_;
  bool isActive_ = false;
};

}  // namespace mivela
