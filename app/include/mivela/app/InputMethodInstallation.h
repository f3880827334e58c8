#pragma once
// What the host window asks of the installation of the input method; the
// installation service answers it in the program, tests give their own.
// Any thread, except where noted.

#include <memory>

#include "mivela/install/IMEInstallService.h"

namespace mivela {

class InputMethodInstallation {
 public:
  virtual ~InputMethodInstallation() = default;
  virtual bool isInstalled() const = 0;
  virtual IMEInstallService::UpdateState updateState() const = 0;
  virtual IMEInstallService::InstallResult installEmbeddedBundle() const = 0;
  // Ends the running input method and starts the installed one again.
  virtual void restartInputMethod() const = 0;
};

// Over an installation service (IMEInstallService::shared() when null).
std::shared_ptr<InputMethodInstallation> makeInputMethodInstallation(const IMEInstallService* service = nullptr);

}  // namespace mivela
