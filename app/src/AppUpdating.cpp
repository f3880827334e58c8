/*
 * Hands the update card's calls on to the shared update service and adds one step of its own: when
 * the relaunch reports no failure, this program quits.
 */
#include "mivela/app/AppUpdating.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <stdexcept>

namespace mivela {
namespace {

class ServiceUpdating final : public AppUpdating {
 public:
  explicit ServiceUpdating(std::shared_ptr<AppUpdateService> service) : service_(std::move(service)) {
    if (!service_) throw std::invalid_argument("the update card needs an update service");
  }
  void checkForUpdate(AppUpdateService::CheckCompletion completion) override {
    service_->checkForUpdate(std::move(completion));
  }
  void downloadAndInstall(const AppUpdateService::Manifest& manifest, AppUpdateService::Progress progress,
                          AppUpdateService::InstallCompletion completion) override {
    service_->downloadAndInstall(manifest, std::move(progress), std::move(completion));
  }
  std::optional<std::string> relaunch() override {
    auto failure = service_->relaunch();
    if (!failure) {
      // Queued to the application's event loop rather than called here, so a caller on the main
      // thread still gets its empty result before the program starts to shut down. On a failure
      // the program stays up and the text goes back to the caller.
      QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return failure;
  }
  std::optional<std::string> bundleInfoString(std::string_view key) const override {
    return service_->bundleInfoString(key);
  }

 private:
  const std::shared_ptr<AppUpdateService> service_;
};

}  // namespace

std::shared_ptr<AppUpdating> makeAppUpdating(std::shared_ptr<AppUpdateService> service) {
  return std::make_shared<ServiceUpdating>(std::move(service));
}

}  // namespace mivela
