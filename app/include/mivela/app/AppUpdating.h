#pragma once
// What the update card asks of the host's self-update; the update service
// answers it in the program, tests give their own. Main thread: completions
// and progress come back on the main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/install/AppUpdateService.h"

namespace mivela {

class AppUpdating {
 public:
  virtual ~AppUpdating() = default;
  virtual void checkForUpdate(AppUpdateService::CheckCompletion completion) = 0;
  virtual void downloadAndInstall(const AppUpdateService::Manifest& manifest, AppUpdateService::Progress progress,
                                  AppUpdateService::InstallCompletion completion) = 0;
  // Starts the new program; on success this program then quits through its
  // event loop. Nothing on success, else why it could not start.
  virtual std::optional<std::string> relaunch() = 0;
  virtual std::optional<std::string> bundleInfoString(std::string_view key) const = 0;
};

// Over the program's update service.
std::shared_ptr<AppUpdating> makeAppUpdating(std::shared_ptr<AppUpdateService> service);

}  // namespace mivela
