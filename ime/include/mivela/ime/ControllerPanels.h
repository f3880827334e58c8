#pragma once
// The floating panels of one input controller as the controller's lifecycle
// sees them: the candidate panel it shows and hides, and all of its panels
// to order out when it goes. The panel views implement it; the controller
// owns its instance. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/engine/CandidateBarState.h"

namespace mivela {

class FloatingPanel;
class KeyboardActionHandler;
class TextInputClient;

class ControllerPanels {
 public:
  virtual ~ControllerPanels() = default;

  // Shows or updates the candidate panel at the caret.
  virtual void showCandidatePanel(const CandidateBarState& state) = 0;
  // Hides the candidate panel now; the controller decides the delay.
  virtual void hideCandidatePanel() = 0;
  // Orders every panel of the controller out.
  virtual void orderOutAll() = 0;

  // ---- The controller and its caret ----
  // Binds the panels to their controller, once, right after creation: the
  // views act through `handler`, and `client` gives the client to ask for
  // the caret (null when there is none). Unbound panels find no caret and
  // stay hidden.
  virtual void attachController(std::weak_ptr<KeyboardActionHandler> /*handler*/,
                                std::function<std::shared_ptr<TextInputClient>()> /*client*/) {}
  // Activation: forgets the caret, the composition's anchor and how far the
  // user dragged the candidate and translation panels.
  virtual void resetPlacement() {}
  // New marked text: finds the caret unless the composition holds it
  // already, and holds it (with the side of the bar) once found.
  virtual void anchorCompositionAtCaret() {}
  // A commit or cleared marked text: the next composition finds its caret
  // and its side afresh.
  virtual void unlockAnchor() {}

  // ---- The controller's other floating panels ----
  // The translation shortcut: the next floating panel stands at the start
  // of the client's selection.
  virtual void anchorAtSelection() {}
  // Places a translation or AI panel at the caret, with its own drag offset.
  virtual void placeFloatingPanel(FloatingPanel& /*panel*/) {}
};

}  // namespace mivela
