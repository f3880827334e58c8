/*
 * Answers questions about how the input method was started: which verb was given, whether help is
 * wanted, which argument is unknown, what the connection is called and which host application
 * contains the bundle. The functions keep no state and act on nothing, so the caller chooses the
 * order and carries out the result. The first argument is taken as the program's name and skipped.
 */
#include "mivela/ime/BundleEntry.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "mivela/platform/Bundle.h"
#include "mivela/platform/IBusComponentFile.h"

namespace mivela {

std::optional<CommandLineVerb> BundleEntry::commandLineVerb(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return std::nullopt;
  // The order here decides between several verbs, not their order on the command line: "--install
  // --quit" gives quit.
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

bool BundleEntry::asksForHelp(const std::vector<std::string>& arguments) {
  // The minimum keeps the start inside an empty list, where begin() + 1 would run past the end.
  return std::any_of(arguments.begin() + std::min<std::size_t>(1, arguments.size()), arguments.end(),
                     [](const std::string& argument) { return argument == "--help" || argument == "-h"; });
}

std::optional<std::string> BundleEntry::unknownArgument(const std::vector<std::string>& arguments) {
  // A new verb has to be added here as well as in kVerbs, or it is reported as unknown.
  static constexpr std::string_view kKnown[] = {
      "--quit", "--register", "--activate", "--install", "--help", "-h", IBusComponentFile::kServeArgument};
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (std::find(std::begin(kKnown), std::end(kKnown), arguments[i]) == std::end(kKnown)) return arguments[i];
  }
  return std::nullopt;
}

std::string BundleEntry::usage(std::string_view program) {
  return "usage: " + std::string(program) +
         " [--register | --activate | --install | --quit | --ibus | --help]\n"
         "Without a verb the input method serves its connection (" +
         std::string(kDefaultConnectionName) +
         " in $XDG_RUNTIME_DIR) until it is ended.\n"
         "  --register  register the bundle and its input source\n"
         "  --activate  enable and select the input source\n"
         "  --install   register, then activate\n"
         "  --quit      end the running copies of the input method\n"
         "  --ibus      serve, started by IBus (the command of its component file)\n"
         "  --help      print this text\n";
}

std::string BundleEntry::connectionName(const Bundle& bundle) {
  const auto name = bundle.infoString(kConnectionNameKey);
  // An empty name in the bundle counts as none.
  return name && !name->empty() ? *name : std::string(kDefaultConnectionName);
}

// Works from the path's text: for "X.app/Contents/Library/Input Methods/Y.app" the host is
// "X.app/Contents/MacOS/mivelakeyboard". Any other layout gives nothing.
std::optional<std::filesystem::path> BundleEntry::hostExecutable(const std::filesystem::path& bundlePath) {
  const std::filesystem::path inputMethods = bundlePath.lexically_normal().parent_path();
  const std::filesystem::path library = inputMethods.parent_path();
  const std::filesystem::path contents = library.parent_path();
  if (inputMethods.filename() != "Input Methods" || library.filename() != "Library" ||
      contents.filename() != "Contents" || contents.parent_path().extension() != ".app") {
    return std::nullopt;
  }
  const std::filesystem::path host = contents / "MacOS" / "mivelakeyboard";
  std::error_code error;
  // The error_code overload turns a file system failure into "no host" instead of an exception.
  if (!std::filesystem::is_regular_file(host, error) || ::access(host.c_str(), X_OK) != 0) return std::nullopt;
  return host;
}

}  // namespace mivela
