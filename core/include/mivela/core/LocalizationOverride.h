#pragma once
// For tests and tools: the interface language of every lookup that brings
// no sources of its own (localizedString(name)), in place of the settings'.
// Any thread.

#include <optional>
#include <string>

namespace mivela {

// Nothing: the settings decide again.
void setLocalizationLanguageOverride(std::optional<std::string> language);

}  // namespace mivela
