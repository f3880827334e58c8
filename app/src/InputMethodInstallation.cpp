/*
 * Puts the install service behind the InputMethodInstallation interface, so that callers depend on
 * the interface and not on the service. Most calls go straight through to a copy of the service.
 * Taking a hold turns the service's lock into an object, and installs made through that object
 * present the lock again. Registering the settings handler is the one operation that works with
 * the desktop entry instead of the service.
 */
#include "mivela/app/InputMethodInstallation.h"

#include "mivela/platform/Log.h"
#include "mivela/platform/RunningInputMethods.h"

namespace mivela {
namespace {

// Owns the installation lock for as long as the caller keeps the hold. It carries its own copy of
// the service, so it does not refer back to the installation that made it.
class ServiceHold final : public InputMethodInstallation::Hold {
 public:
  ServiceHold(IMEInstallService service, IMEInstallService::InstallLock lock)
      : service_(std::move(service)), lock_(std::move(lock)) {}
  IMEInstallService::InstallResult installEmbeddedBundle() const override {
    // Passes the held lock along, unlike the plain install below, which has none to show.
    return service_.installEmbeddedBundle(lock_);
  }

 private:
  const IMEInstallService service_;
  const IMEInstallService::InstallLock lock_;
};

class ServiceInstallation final : public InputMethodInstallation {
 public:
  ServiceInstallation(IMEInstallService service, std::optional<std::filesystem::path> host,
                      std::optional<HostDesktopEntry::Places> handlerPlaces)
      : service_(std::move(service)), host_(std::move(host)), handlerPlaces_(std::move(handlerPlaces)) {}
  bool isInstalled() const override { return service_.isInstalled(); }
  IMEInstallService::UpdateState updateState() const override { return service_.updateState(); }
  IMEInstallService::InstallResult installEmbeddedBundle() const override { return service_.installEmbeddedBundle(); }
  HoldResult holdInstallation() const override {
    auto lock = service_.lockInstallation();
    // The service answers with either an error or a lock; an error goes back as it is and no hold
    // is made.
    if (auto* error = std::get_if<IMEInstallService::InstallError>(&lock)) return std::move(*error);
    return std::make_unique<ServiceHold>(service_, std::get<IMEInstallService::InstallLock>(std::move(lock)));
  }
  void restartInputMethod() const override { service_.restartInputMethod(); }
  void revealInstalledBundle() const override { service_.revealInstalledBundle(); }
  std::optional<IMEInstallService::IMEBundleInfo> installedBundleInfo() const override {
    return service_.installedBundleInfo();
  }
  IMEInstallService::IMEProcessStatus processStatus() const override { return service_.processStatus(); }
  std::optional<bool> isInputSourceEnabled() const override { return service_.isInputSourceEnabled(); }
  void enableAndSelectInputSource() const override { service_.enableAndSelectInputSource(); }
  void registerSettingsHandler() const override {
    // An explicit host path wins over the running executable. The fallback is worked out in either
    // case, since value_or evaluates its argument first.
    const auto host = host_.value_or(RunningInputMethods::currentExecutable());
    // The method returns nothing, so a failed registration shows up in the log and the caller
    // carries on.
    if (!HostDesktopEntry::install(host, handlerPlaces_.value_or(HostDesktopEntry::defaultPlaces()))) {
      static const Logger log("InputMethodInstallation");
      log.error("cannot register the handler of the settings addresses");
    }
  }

 private:
  const IMEInstallService service_;
  const std::optional<std::filesystem::path> host_;
  const std::optional<HostDesktopEntry::Places> handlerPlaces_;
};

}  // namespace

std::shared_ptr<InputMethodInstallation> makeInputMethodInstallation(
    const IMEInstallService& service, std::optional<std::filesystem::path> host,
    std::optional<HostDesktopEntry::Places> handlerPlaces) {
  return std::make_shared<ServiceInstallation>(service, std::move(host),
                                               std::move(handlerPlaces));
}

}  // namespace mivela
