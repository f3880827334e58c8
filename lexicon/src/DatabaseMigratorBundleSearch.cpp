/*
 * Looks through a bundle's plug-ins for data files. The listing keeps the .appex entries of the
 * PlugIns folder, and the caller hands each path to the file lookup, which probes two fixed places
 * before asking Bundle.
 */
#include "DatabaseMigratorBundleSearch.h"

#include <algorithm>

#include "mivela/platform/Bundle.h"

namespace mivela::migration {
namespace fs = std::filesystem;

std::optional<std::vector<fs::path>> pluginBundles(const Bundle& bundle, std::string& error) {
  const fs::path folder = bundle.contentsPath() / "PlugIns";
  std::error_code code;
  if (!fs::exists(folder, code)) return std::vector<fs::path>();
  std::vector<fs::path> plugins;
  fs::directory_iterator entries(folder, code);
  // A folder that exists but cannot be opened gives nullopt, which callers can tell apart from the
  // empty list of a bundle without plug-ins.
  if (code) {
    error = code.message();
    return std::nullopt;
  }
  for (const auto& entry : entries) {
    if (entry.path().extension() == ".appex") plugins.push_back(entry.path());
  }
  // Directory order differs between file systems; name order keeps the
  // search the same everywhere.
  std::sort(plugins.begin(), plugins.end());
  return plugins;
}

std::optional<fs::path> fileInPluginBundle(const fs::path& plugin, std::string_view name, std::string_view type) {
  const std::string file = std::string(name) + "." + std::string(type);
  std::error_code code;
  for (const fs::path& candidate : {plugin / file, plugin / "Resources" / file}) {
    if (fs::is_regular_file(candidate, code)) return candidate;
  }
  return Bundle(plugin).pathForResource(name, type);
}

}  // namespace mivela::migration
