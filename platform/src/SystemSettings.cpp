/*
 * Opens a desktop's sound settings by trying known programs in order, and maps the outcome to a
 * message key.
 */
#include "mivela/platform/SystemSettings.h"

#include <string>
#include <vector>


namespace mivela {

Workspace::OpenResult SystemSettings::openSoundSettings() {
  const std::vector<std::vector<std::string>> candidates = {
      {"gnome-control-center", "sound"},
      {"systemsettings", "kcm_pulseaudio"},
      {"pavucontrol", "--tab=4"},
      {"pavucontrol-qt"},
  };
  for (const auto& arguments : candidates) {
    if (Workspace::findExecutable(arguments.front()).empty()) continue;
    // The first program found decides the result: if it fails to start, later candidates are not
    // tried.
    return Workspace::startDetached(arguments) ? Workspace::OpenResult::opened : Workspace::OpenResult::failed;
  }
  return Workspace::OpenResult::noHandler;
}

std::string SystemSettings::soundSettingsFailureKey(Workspace::OpenResult result) {
  if (result == Workspace::OpenResult::noHandler) return "SystemSettings_Sound_Not_Found";
  return Workspace::failureMessageKey(result);
}

}  // namespace mivela
