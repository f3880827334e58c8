/*
 * Records a bundle and its input sources in a registry file, then enables and selects one source
 * there, optionally switching IBus to it too. Registration has to come first, because selection
 * looks the source up by identifier and gives up when it is absent. The two operations each open
 * their own registry object and share state only through the file. Registry statuses become report
 * steps in call order, and a failed step does not stop the next.
 */
#include "mivela/ime/MivelaInstaller.h"

#include <algorithm>
#include <future>
#include <stdexcept>

#include "mivela/platform/Bundle.h"
#include "mivela/platform/InputSourceRegistry.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

const Logger& logger() {
  static const Logger log("MivelaInstaller");
  return log;
}

// The step's line: `done` when it succeeded, else what failed and why
// (also logged).
InstallerStep step(std::string_view failing, InputSourceRegistry::Status status, std::string done) {
  if (status == InputSourceRegistry::Status::ok) return {InstallerStep::Outcome::done, std::move(done)};
  std::string text = std::string(failing) + " failed: " + std::string(toString(status));
  logger().error(text);
  return {InstallerStep::Outcome::failed, std::move(text)};
}

}  // namespace

MivelaInstaller::MivelaInstaller(std::string bundleID, std::string inputSourceID, MivelaInstallerOptions options)
    : bundleID_(std::move(bundleID)), inputSourceID_(std::move(inputSourceID)), options_(std::move(options)) {
  // Tests the member because the parameter has already been moved from; activate() later
  // dereferences the queue without checking.
  if (!options_.mainQueue) throw std::invalid_argument("the installer needs the main queue");
}

MivelaInstaller::MivelaInstaller(MivelaInstallerOptions options)
    : MivelaInstaller(std::string(kBundleIdentifier), std::string(kInputSourceIdentifier), std::move(options)) {}

fs::path MivelaInstaller::registryFile() const {
  return options_.registryFile.value_or(InputSourceRegistry::defaultFile());
}

InstallerReport MivelaInstaller::registerBundle(const std::optional<fs::path>& bundlePath) const {
  // An explicit path wins over the configured one, and the running bundle comes last.
  const fs::path path = bundlePath.value_or(options_.mainBundlePath.value_or(Bundle::main().bundlePath()));
  InputSourceRegistry registry(registryFile());
  InstallerReport report;
  report.push_back(step("registering the input sources of " + path.string(), registry.registerInputSource(path),
                        "registered the input sources of " + path.string() + " in " + registry.file().string() +
                            " and wrote their IBus component file into " + registry.componentFolder().string()));
  // Runs even if the step before failed, so the report holds two entries either way.
  report.push_back(step("registering " + path.string(), registry.registerBundle(path, /*update=*/true),
                        "recorded the bundle " + path.string()));
  return report;
}

InstallerReport MivelaInstaller::activate() const {
  MainQueue& mainQueue = *options_.mainQueue;
  // On the queue's own thread, posting and then waiting would deadlock, since the posted task
  // could not start until this call returned.
  if (mainQueue.isCurrentThread()) return selectInputSource();
  auto done = std::make_shared<std::promise<InstallerReport>>();
  auto finished = done->get_future();
  // Capturing the bare this works because the caller blocks on the future until the result is set.
  // Another thread must be running the queue, or the wait never ends.
  mainQueue.post([this, done] { done->set_value(selectInputSource()); });
  return finished.get();
}

InstallerReport MivelaInstaller::selectInputSource() const {
  InputSourceRegistry registry(registryFile());
  const auto sources = registry.inputSourceList(/*includeAllInstalled=*/true);
  if (!sources) {
    const std::string text = "cannot read the list of input sources in " + registry.file().string();
    logger().error(text);
    return {{InstallerStep::Outcome::failed, text}};
  }
  const auto it = std::find_if(sources->begin(), sources->end(),
                               [&](const InputSource& source) { return source.inputSourceID == inputSourceID_; });
  // Returns before anything is enabled or selected, with one failed step as the whole report.
  if (it == sources->end()) {
    const std::string text =
        "input source " + inputSourceID_ + " is not registered: register it first (--register or --install)";
    logger().notice(text);
    return {{InstallerStep::Outcome::failed, text}};
  }
  InstallerReport report;
  report.push_back(step("enabling " + inputSourceID_, registry.enableInputSource(inputSourceID_),
                        "enabled the input source " + inputSourceID_));
  report.push_back(step("selecting " + inputSourceID_, registry.selectInputSource(inputSourceID_),
                        "selected the input source " + inputSourceID_));
  // The callback is optional: without it the report ends at two steps, with it there are three. A
  // refusal counts as skipped, not failed, and the registry's selection stays.
  if (options_.selectSystemInputSource) {
    if (options_.selectSystemInputSource(inputSourceID_)) {
      report.push_back({InstallerStep::Outcome::done, "switched IBus to the engine " + inputSourceID_});
    } else {
      report.push_back({InstallerStep::Outcome::skipped,
                        "IBus was not switched (no IBus daemon answers, or it does not list the engine); choose "
                        "\"Mivela 拼音\" in the desktop's input sources"});
    }
  }
  return report;
}

}  // namespace mivela
