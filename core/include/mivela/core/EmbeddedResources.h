#pragma once
// Finds a resource that ships with the programs: in the running bundle's own
// resources first, then in the input-method bundle that the host application
// carries inside itself. Stateless; safe from any thread. The installer's
// resource lookup delegates here.

#include <optional>
#include <string>
#include <string_view>

namespace mivela {

class Bundle;

// Resource folder of the embedded input-method bundle, relative to the main
// bundle's folder.
inline constexpr std::string_view kEmbeddedInputMethodResources =
    "Contents/Library/Input Methods/MivelaKeyboardMacOs.app/Contents/Resources";

// The absolute path of the first existing "<resources of mainBundle>/<name>"
// or "<mainBundle>/<kEmbeddedInputMethodResources>/<name>" (file or folder),
// or nothing. In the input-method process the first finds its own resources;
// in the host application the second finds those of the bundle it carries.
std::optional<std::string> embeddedResourcePath(std::string_view name, const Bundle& mainBundle);
// The same over Bundle::main().
std::optional<std::string> embeddedResourcePath(std::string_view name);

}  // namespace mivela
