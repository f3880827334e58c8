#pragma once
// What the host window asks of the installation of the input method; the
// installation service answers it in the program, tests give their own.
// Any thread, except where noted.

#include <filesystem>
#include <memory>
#include <optional>

#include "mivela/install/HostDesktopEntry.h"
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
  // Makes the host the desktop's handler of its settings addresses, which
  // the input method's menu opens, however the input method was installed.
  virtual void registerSettingsHandler() const {}
  // Shows the installed bundle in the file manager.
  virtual void revealInstalledBundle() const {}
};

// Over an installation service (IMEInstallService::shared() when null); the
// settings handler is the host executable `host` (this program when none)
// in the desktop entry's places (HostDesktopEntry::defaultPlaces() when
// none).
std::shared_ptr<InputMethodInstallation> makeInputMethodInstallation(
    const IMEInstallService* service = nullptr, std::optional<std::filesystem::path> host = std::nullopt,
    std::optional<HostDesktopEntry::Places> handlerPlaces = std::nullopt);

}  // namespace mivela
