#pragma once
// Shows the tip that a translation engine failed, as an alert with one
// button and a "do not show again" box. It never blocks or waits: the
// controller's key handling goes on while the tip is up. Main thread; owned
// by the controllers' shared context.

#include <functional>
#include <string>

namespace mivela {

class EngineTipPresenter {
 public:
  virtual ~EngineTipPresenter() = default;

  // Shows the tip and returns at once, in place of a tip still on show; an
  // empty suppression title leaves the box out. `completion` runs on the main
  // thread when the user presses the button, with whether the box was
  // ticked; it does not run when the tip goes away otherwise.
  virtual void present(const std::string& title, const std::string& message, const std::string& buttonTitle,
                       const std::string& suppressionTitle, std::function<void(bool suppress)> completion) = 0;
};

}  // namespace mivela
