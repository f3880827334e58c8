#include "mivela/app/InputMethodInstallation.h"

#include "mivela/platform/Log.h"
#include "mivela/platform/RunningInputMethods.h"

namespace mivela {
namespace {

class ServiceInstallation final : public InputMethodInstallation {
 public:
  ServiceInstallation(IMEInstallService service, std::optional<std::filesystem::path> host,
                      std::optional<HostDesktopEntry::Places> handlerPlaces)
      : service_(std::move(service)), host_(std::move(host)), handlerPlaces_(std::move(handlerPlaces)) {}
  bool isInstalled() const override { return service_.isInstalled(); }
  IMEInstallService::UpdateState updateState() const override { return service_.updateState(); }
  IMEInstallService::InstallResult installEmbeddedBundle() const override { return service_.installEmbeddedBundle(); }
  void restartInputMethod() const override { service_.restartInputMethod(); }
  void revealInstalledBundle() const override { service_.revealInstalledBundle(); }
  void registerSettingsHandler() const override {
    const auto host = host_.value_or(RunningInputMethods::currentExecutable());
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
    const IMEInstallService* service, std::optional<std::filesystem::path> host,
    std::optional<HostDesktopEntry::Places> handlerPlaces) {
  return std::make_shared<ServiceInstallation>(service ? *service : IMEInstallService::shared(), std::move(host),
                                               std::move(handlerPlaces));
}

}  // namespace mivela
