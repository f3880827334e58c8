#pragma once
// What the input-method program decides from its command line and its
// information dictionary before it serves: the verb to perform and the
// connection name to serve under, and the host application that carries the
// bundle. Any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

class Bundle;

enum class CommandLineVerb {
  quit,            // "--quit": end the running copies of the program
  registerBundle,  // "--register": register the bundle and its input source
  activate,        // "--activate": enable and select the input source
  install,         // "--install": register, then activate
};

struct BundleEntry {
  static constexpr std::string_view kConnectionNameKey = "InputMethodConnectionName";
  static constexpr std::string_view kDefaultConnectionName = "MivelaIM_1_Connection";

  // The verb to perform for the process arguments (the program path first).
  // A verb anywhere in the list counts; of several, "--quit" wins, then
  // "--register", "--activate", "--install". Nothing: no verb, serve.
  static std::optional<CommandLineVerb> commandLineVerb(const std::vector<std::string>& arguments);

  // Whether the arguments ask for the usage ("--help" or "-h" anywhere);
  // it goes before any verb.
  static bool asksForHelp(const std::vector<std::string>& arguments);
  // The first argument that is none of the verbs, "--help", "-h" or
  // "--ibus" (the program path excepted); nothing when all are known.
  static std::optional<std::string> unknownArgument(const std::vector<std::string>& arguments);
  // The usage text, ending in a newline.
  static std::string usage(std::string_view program);

  // The bundle's "InputMethodConnectionName" when it is a non-empty text,
  // else "MivelaIM_1_Connection".
  static std::string connectionName(const Bundle& bundle);

  // The host application's program when `bundlePath` is the input-method
  // bundle carried inside it ("<host>.app/Contents/Library/Input
  // Methods/<bundle>.app"): "<host>.app/Contents/MacOS/mivelakeyboard",
  // when that is an executable file. Nothing for any other copy.
  static std::optional<std::filesystem::path> hostExecutable(const std::filesystem::path& bundlePath);
};

}  // namespace mivela
