#pragma once
// Finding data files that ship inside the program bundles, for the migrator's
// dictionary step and the bootstrap's patch database: a bundle's plug-in
// bundles ("Contents/PlugIns/*.appex") and the places a file may sit in one.
// Stateless; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

class Bundle;

namespace migration {

// The plug-in bundles of `bundle` in name order: empty when it has no plug-ins
// folder, none (with `error` set) when the folder cannot be listed.
std::optional<std::vector<std::filesystem::path>> pluginBundles(const Bundle& bundle, std::string& error);

// `<name>.<type>` directly inside the plug-in bundle, in its "Resources"
// folder, or as its bundle resource, first hit wins.
std::optional<std::filesystem::path> fileInPluginBundle(const std::filesystem::path& plugin, std::string_view name,
                                                        std::string_view type);

}  // namespace migration
}  // namespace mivela
