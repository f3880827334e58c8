#pragma once
// The user's registry of input sources and of registered program bundles:
// what the system's text-input-source service and Launch Services keep on
// the platform. One JSON file ("<configuration folder>/mivela/
// input-sources.json" by default) that both programs and any number of
// processes share: every change reads, changes and replaces the whole file
// under an exclusive lock of "<file>.lock", writing a temporary file first
// and renaming it over the old one, so a reader sees the old or the new
// registry, never a part. Any thread; no state is kept between calls.
//
// A bundle provides the input sources that its information dictionary lists
// under "InputSources" (objects with "InputSourceID" and "Name"), or, with no
// such list, one source named by its bundle identifier. Sources are
// registered disabled; at most one source is selected, and only an enabled
// one can be.
//
// File layout:
//   { "version": 1,
//     "bundles": [ { "path": ..., "bundleIdentifier": ... } ],
//     "inputSources": [ { "inputSourceID": ..., "bundleIdentifier": ...,
//                         "bundlePath": ..., "name": ...,
//                         "enabled": false, "selected": false } ] }
// A file that cannot be read as this layout is moved aside to "<file>.bad"
// (or "<file>.bad.<n>", never over an earlier one; with a log line) by the
// next change, which then starts from an empty
// registry; reads report it as unreadable.
//
// Registering a bundle's input sources also writes its IBus component file
// (IBusComponentFile) into the registry's component folder, so that an IBus
// daemon can offer them as engines and start the bundle's program.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/platform/IBusComponentFile.h"

namespace mivela {

struct InputSource {
  std::string inputSourceID;
  std::string bundleIdentifier;
  std::filesystem::path bundlePath;
  std::string name;
  bool isEnabled = false;
  bool isSelected = false;

  bool operator==(const InputSource&) const = default;
};

struct RegisteredBundle {
  std::filesystem::path path;
  std::string bundleIdentifier;

  bool operator==(const RegisteredBundle&) const = default;
};

class InputSourceRegistry {
 public:
  enum class Status {
    ok,
    // The bundle has no readable information dictionary or no identifier,
    // or lists its input sources wrongly.
    invalidBundle,
    // No registered source has that identifier.
    notFound,
    // Only an enabled source can be selected.
    notEnabled,
    // The registry file could not be locked, read or written.
    ioError,
  };

  // Works on `file`; its folder is created on the first change. IBus
  // component files go to `componentFolder`.
  explicit InputSourceRegistry(std::filesystem::path file,
                               std::filesystem::path componentFolder = IBusComponentFile::defaultFolder());
  // Over defaultFile().
  InputSourceRegistry();

  // "<StandardPaths::configHome()>/mivela/input-sources.json".
  static std::filesystem::path defaultFile();

  const std::filesystem::path& file() const { return file_; }
  const std::filesystem::path& componentFolder() const { return componentFolder_; }

  // Registers the input sources of the bundle at `bundlePath` (made
  // absolute). Sources it registered before keep their flags and take the
  // bundle's current path and names; sources that the bundle no longer lists
  // are removed. Then writes the bundle's IBus component file (its
  // executable with "--ibus", one engine per source); `ioError` when that
  // file cannot be written (the registry has the sources all the same).
  Status registerInputSource(const std::filesystem::path& bundlePath);

  // Every registered source when `includeAllInstalled`, else the enabled
  // ones, in registration order. Nothing when the file is unreadable; an
  // absent file is an empty registry.
  std::optional<std::vector<InputSource>> inputSourceList(bool includeAllInstalled) const;
  // The selected source, if any.
  std::optional<InputSource> selectedInputSource() const;

  Status enableInputSource(std::string_view inputSourceID);
  // Disabling the selected source also deselects it.
  Status disableInputSource(std::string_view inputSourceID);
  // Selects the source and deselects every other one.
  Status selectInputSource(std::string_view inputSourceID);

  // Records the bundle at `bundlePath` (made absolute) by path, with its
  // identifier read now; an existing entry is refreshed only when `update`.
  Status registerBundle(const std::filesystem::path& bundlePath, bool update);
  // Nothing when the file is unreadable.
  std::optional<std::vector<RegisteredBundle>> registeredBundles() const;

 private:
  struct Contents;
  template <typename Change>
  Status change(Change&& change);
  std::optional<Contents> read() const;

  const std::filesystem::path file_;
  const std::filesystem::path componentFolder_;
};

std::string_view toString(InputSourceRegistry::Status status);

}  // namespace mivela
