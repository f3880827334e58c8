#include "mivela/platform/SystemSettings.h"

#include <string>
#include <vector>

#include "mivela/platform/Workspace.h"

namespace mivela {

bool SystemSettings::openSoundSettings() {
  const std::vector<std::vector<std::string>> candidates = {
      {"gnome-control-center", "sound"},
      {"systemsettings", "kcm_pulseaudio"},
      {"pavucontrol", "--tab=4"},
      {"pavucontrol-qt"},
  };
  for (const auto& arguments : candidates) {
    if (!Workspace::findExecutable(arguments.front()).empty()) return Workspace::startDetached(arguments);
  }
  return false;
}

}  // namespace mivela
