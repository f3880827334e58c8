#include "mivela/ime/BundleEntry.h"

#include <algorithm>
#include <utility>

#include "mivela/platform/Bundle.h"

namespace mivela {

std::optional<CommandLineVerb> BundleEntry::commandLineVerb(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return std::nullopt;
  static constexpr std::pair<std::string_view, CommandLineVerb> kVerbs[] = {
      {"--quit", CommandLineVerb::quit},
      {"--register", CommandLineVerb::registerBundle},
      {"--activate", CommandLineVerb::activate},
      {"--install", CommandLineVerb::install},
  };
  for (const auto& [text, verb] : kVerbs) {
    if (std::find(arguments.begin() + 1, arguments.end(), text) != arguments.end()) return verb;
  }
  return std::nullopt;
}

std::string BundleEntry::connectionName(const Bundle& bundle) {
  const auto name = bundle.infoString(kConnectionNameKey);
  return name && !name->empty() ? *name : std::string(kDefaultConnectionName);
}

}  // namespace mivela
