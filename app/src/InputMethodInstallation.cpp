#include "mivela/app/InputMethodInstallation.h"

namespace mivela {
namespace {

class ServiceInstallation final : public InputMethodInstallation {
 public:
  explicit ServiceInstallation(IMEInstallService service) : service_(std::move(service)) {}
  bool isInstalled() const override { return service_.isInstalled(); }
  IMEInstallService::UpdateState updateState() const override { return service_.updateState(); }
  IMEInstallService::InstallResult installEmbeddedBundle() const override { return service_.installEmbeddedBundle(); }
  void restartInputMethod() const override { service_.restartInputMethod(); }

 private:
  const IMEInstallService service_;
};

}  // namespace

std::shared_ptr<InputMethodInstallation> makeInputMethodInstallation(const IMEInstallService* service) {
  return std::make_shared<ServiceInstallation>(service ? *service : IMEInstallService::shared());
}

}  // namespace mivela
