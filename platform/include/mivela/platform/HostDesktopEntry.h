#pragma once
// The host application's desktop entry: "mivelakeyboard.desktop" in the
// user's applications folder ("<XDG_DATA_HOME>/applications"), which starts
// the host with an address and declares the handler of the settings
// addresses ("x-scheme-handler/mivelakeyboard"), and the user's default for
// that scheme in "<XDG_CONFIG_HOME>/mimeapps.list". The input method opens
// "mivelakeyboard://settings" through the desktop's opener, which finds the
// host this way. Any thread; no state.

#include <filesystem>
#include <string>

namespace mivela {

class HostDesktopEntry {
 public:
  static constexpr std::string_view kFileName = "mivelakeyboard.desktop";
  static constexpr std::string_view kMimeType = "x-scheme-handler/mivelakeyboard";

  struct Places {
    std::filesystem::path applicationsFolder;
    std::filesystem::path mimeAppsList;
  };
  static Places defaultPlaces();

  // The entry's text for the host executable at `executable`.
  static std::string entryText(const std::filesystem::path& executable);
  // Writes the entry (replacing it atomically) and makes it the user's
  // handler of the scheme, keeping every other line of mimeapps.list.
  static bool install(const std::filesystem::path& executable, const Places& places = defaultPlaces());
};

}  // namespace mivela
