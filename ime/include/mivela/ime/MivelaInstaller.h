#pragma once
// Registers the input-method bundle with the input-source registry (its
// input sources, and the bundle itself by path) and enables and selects its
// input source. The input-method process uses it on itself: for the
// command-line verbs and before quitting from the input menu. Best effort:
// each step is reported to the caller (the verbs print it) and failures are
// logged. Main thread, except activate(), which may be called from any
// thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

class MainQueue;

struct MivelaInstallerOptions {
  // The registry file; none: InputSourceRegistry::defaultFile() at each call.
  std::optional<std::filesystem::path> registryFile = std::nullopt;
  // The bundle registered when no path is given; none: Bundle::main().
  std::optional<std::filesystem::path> mainBundlePath = std::nullopt;
  // Where activate() selects when called off the main thread. Required.
  MainQueue* mainQueue = nullptr;
  // Selects the input source in the desktop's input-method framework as
  // well (the program: IBus, where a daemon runs and knows the engine);
  // false when it could not. Null: the registry alone.
  std::function<bool(const std::string& inputSourceID)> selectSystemInputSource = nullptr;
};

// One step of a registration or activation, as a line for the user.
struct InstallerStep {
  enum class Outcome { done, skipped, failed };
  Outcome outcome;
  std::string text;
  friend bool operator==(const InstallerStep&, const InstallerStep&) = default;
};
using InstallerReport = std::vector<InstallerStep>;

class MivelaInstaller {
 public:
  static constexpr std::string_view kBundleIdentifier = "com.mivela.inputmethod.macos.plugin";
  static constexpr std::string_view kInputSourceIdentifier = "com.mivela.inputmethod.macos.plugin.Hans";

  // Throws std::invalid_argument without a main queue.
  MivelaInstaller(std::string bundleID, std::string inputSourceID, MivelaInstallerOptions options);
  // The input method's own identifiers.
  explicit MivelaInstaller(MivelaInstallerOptions options);

  const std::string& bundleID() const { return bundleID_; }
  const std::string& inputSourceID() const { return inputSourceID_; }

  // Registers the input sources of the bundle at `bundlePath` (the main
  // bundle when none), then records the bundle, updating an earlier record.
  InstallerReport registerBundle(const std::optional<std::filesystem::path>& bundlePath = std::nullopt) const;

  // Enables and selects inputSourceID(); returns once that is done or found
  // impossible. Off the main thread it waits for the main queue to do it.
  InstallerReport activate() const;
  // What activate() does, on the calling thread: finds the source among all
  // registered ones, enables it and selects it, in the registry and in the
  // desktop's framework.
  InstallerReport selectInputSource() const;

 private:
  std::filesystem::path registryFile() const;

  const std::string bundleID_;
  const std::string inputSourceID_;
  const MivelaInstallerOptions options_;
};

}  // namespace mivela
