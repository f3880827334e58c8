#pragma once
// The IBus component file of an input-method bundle: the XML that tells an
// IBus daemon which engines a program offers and how to start it. One file
// per bundle, "<folder>/<bundle identifier>.xml", naming the bundle's
// executable with its serve argument "--ibus" and one engine per input
// source (language "zh", US layout). Written whole to a temporary file and
// renamed over the old one. Pure text work: nothing here talks to IBus. Any
// thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

struct IBusEngineEntry {
  // The engine's name; the input source's identifier.
  std::string name;
  // The name shown to the user.
  std::string longName;
};

struct IBusComponent {
  // The component's (and its D-Bus) name: the bundle identifier.
  std::string name;
  std::string description;
  // The program and its arguments, each quoted for the shell-like split
  // that IBus applies to the command.
  std::vector<std::string> command;
  std::string version;
  std::vector<IBusEngineEntry> engines;
};

class IBusComponentFile {
 public:
  // The argument with which IBus starts an input-method program.
  static constexpr std::string_view kServeArgument = "--ibus";
  static constexpr std::string_view kLanguage = "zh";

  // "<StandardPaths::applicationSupport()>/ibus/component": the user's
  // folder of components, which an IBus daemon reads when its
  // IBUS_COMPONENT_PATH lists it (see README).
  static std::filesystem::path defaultFolder();

  // The component file's text.
  static std::string xml(const IBusComponent& component);
  // "<folder>/<component name>.xml".
  static std::filesystem::path fileFor(const std::filesystem::path& folder, std::string_view componentName);
  // Writes the component's file into `folder` (created when missing);
  // false, with a log line, when it cannot be written or the name is not a
  // plain name.
  static bool write(const std::filesystem::path& folder, const IBusComponent& component);
};

}  // namespace mivela
