#pragma once
// What the host window asks of the installation of the input method; the
// installation service answers it in the program, tests give their own.
// Any thread, except where noted.

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "mivela/platform/HostDesktopEntry.h"
#include "mivela/install/IMEInstallService.h"

namespace mivela {

class InputMethodInstallation {
 public:
  // The per-user installation lock, taken for work that installs more than
  // the input method (the self-update swaps the host bundle, then installs
  // the input method that the new bundle carries). While a hold lives every
  // other installation, of this process or another, is refused; its own
  // installation runs under it. Any thread; release it on any thread.
  class Hold {
   public:
    virtual ~Hold() = default;
    virtual IMEInstallService::InstallResult installEmbeddedBundle() const = 0;
  };
  using HoldResult = std::variant<std::unique_ptr<Hold>, IMEInstallService::InstallError>;

  virtual ~InputMethodInstallation() = default;
  virtual bool isInstalled() const = 0;
  virtual IMEInstallService::UpdateState updateState() const = 0;
  virtual IMEInstallService::InstallResult installEmbeddedBundle() const = 0;
  // The hold, or why not (alreadyInstalling while another installation runs).
  virtual HoldResult holdInstallation() const = 0;
  // Ends the running input method and starts the installed one again.
  virtual void restartInputMethod() const = 0;
  // Makes the host the desktop's handler of its settings addresses, which
  // the input method's menu opens, however the input method was installed.
  virtual void registerSettingsHandler() const {}
  // Shows the installed bundle in the file manager.
  virtual void revealInstalledBundle() const {}
  // For the voice diagnostics: the installed bundle, the running input
  // method, its input source (none: not registered) and switching it on.
  virtual std::optional<IMEInstallService::IMEBundleInfo> installedBundleInfo() const { return std::nullopt; }
  virtual IMEInstallService::IMEProcessStatus processStatus() const { return {}; }
  virtual std::optional<bool> isInputSourceEnabled() const { return std::nullopt; }
  virtual void enableAndSelectInputSource() const {}
};

// Over the installation service the root gives; the settings handler is the host executable `host` (this program when none)
// in the desktop entry's places (HostDesktopEntry::defaultPlaces() when
// none).
std::shared_ptr<InputMethodInstallation> makeInputMethodInstallation(
    const IMEInstallService& service, std::optional<std::filesystem::path> host = std::nullopt,
    std::optional<HostDesktopEntry::Places> handlerPlaces = std::nullopt);

}  // namespace mivela
