/*
 * Supplies the default behaviour of an input controller: key-down events are the ones asked for,
 * events and text are reported as not handled, and the menu is empty. Only activation and
 * deactivation change state, by setting isActive_.
 */
#include "mivela/platform/InputController.h"

namespace mivela {

InputController::InputController(const Sender& client) : client_(client) {}

InputController::~InputController() = default;

void InputController::activateServer(const Sender&) { isActive_ = true; }

void InputController::deactivateServer(const Sender&) { isActive_ = false; }

void InputController::commitComposition(const Sender&) {}

std::uint64_t InputController::recognizedEvents() const { return EventMask::keyDown; }

bool InputController::handleEvent(const KeyEvent&, const Sender&) { return false; }

bool InputController::inputText(const std::string&, const Sender&) { return false; }

InputMenu InputController::menu() { return {}; }

}  // namespace mivela
