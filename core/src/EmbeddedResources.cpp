/*
 * Finds a resource by name, looking first in the main bundle's own resources and then in a fixed
 * directory inside that bundle.
 */
#include "mivela/core/EmbeddedResources.h"

#include <filesystem>

#include "mivela/platform/Bundle.h"

namespace mivela {
namespace fs = std::filesystem;

std::optional<std::string> embeddedResourcePath(std::string_view name, const Bundle& mainBundle) {
  if (name.empty()) return std::nullopt;
  std::error_code error;
  const fs::path own = mainBundle.resourcePath() / fs::path(name);
  // With an error code, a failed check reads as false and does not throw, so the search goes on.
  if (fs::exists(own, error)) return own.string();
  const fs::path embedded = mainBundle.bundlePath() / fs::path(kEmbeddedInputMethodResources) / fs::path(name);
  if (fs::exists(embedded, error)) return embedded.string();
  return std::nullopt;
}

std::optional<std::string> embeddedResourcePath(std::string_view name) {
  return embeddedResourcePath(name, Bundle::main());
}

}  // namespace mivela
