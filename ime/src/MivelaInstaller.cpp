#include "mivela/ime/MivelaInstaller.h"

#include <algorithm>
#include <future>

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

void logFailure(std::string_view step, InputSourceRegistry::Status status) {
  if (status != InputSourceRegistry::Status::ok) {
    logger().error(std::string(step) + " failed: " + std::string(toString(status)));
  }
}

}  // namespace

MivelaInstaller::MivelaInstaller(std::string bundleID, std::string inputSourceID, MivelaInstallerOptions options)
    : bundleID_(std::move(bundleID)), inputSourceID_(std::move(inputSourceID)), options_(std::move(options)) {}

MivelaInstaller::MivelaInstaller() : MivelaInstaller(std::string(kBundleIdentifier), std::string(kInputSourceIdentifier)) {}

fs::path MivelaInstaller::registryFile() const {
  return options_.registryFile.value_or(InputSourceRegistry::defaultFile());
}

void MivelaInstaller::registerBundle(const std::optional<fs::path>& bundlePath) const {
  const fs::path path = bundlePath.value_or(options_.mainBundlePath.value_or(Bundle::main().bundlePath()));
  InputSourceRegistry registry(registryFile());
  logFailure("registering the input sources of " + path.string(), registry.registerInputSource(path));
  logFailure("registering " + path.string(), registry.registerBundle(path, /*update=*/true));
}

void MivelaInstaller::activate() const {
  MainQueue& mainQueue = options_.mainQueue ? *options_.mainQueue : MainQueue::shared();
  if (mainQueue.isCurrentThread()) {
    selectInputSource();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  mainQueue.post([this, done] {
    selectInputSource();
    done->set_value();
  });
  finished.wait();
}

void MivelaInstaller::selectInputSource() const {
  InputSourceRegistry registry(registryFile());
  const auto sources = registry.inputSourceList(/*includeAllInstalled=*/true);
  if (!sources) {
    logger().error("no list of input sources");
    return;
  }
  const auto it = std::find_if(sources->begin(), sources->end(),
                               [&](const InputSource& source) { return source.inputSourceID == inputSourceID_; });
  if (it == sources->end()) {
    logger().notice("input source " + inputSourceID_ + " is not registered");
    return;
  }
  logFailure("enabling " + inputSourceID_, registry.enableInputSource(inputSourceID_));
  logFailure("selecting " + inputSourceID_, registry.selectInputSource(inputSourceID_));
  if (options_.selectSystemInputSource) options_.selectSystemInputSource(inputSourceID_);
}

}  // namespace mivela
