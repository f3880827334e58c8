#pragma once
// The desktop's settings panes that pages send the user to. Any thread.

#include <string>

#include "mivela/platform/Workspace.h"

namespace mivela {

class SystemSettings {
 public:
  // Starts the desktop's sound settings (input devices and levels): the
  // first installed of GNOME's sound panel, KDE's audio module, PulseAudio's
  // volume control, each from an argument vector, without waiting for it.
  // `noHandler`, having started nothing, when none is installed; `failed`
  // when the one found could not start.
  static Workspace::OpenResult openSoundSettings();
  // The string-table key of the message for a sound-settings open that did
  // not open: "no sound-settings program" for `noHandler`, else the
  // desktop's wording (Workspace::failureMessageKey); empty for `opened`.
  static std::string soundSettingsFailureKey(Workspace::OpenResult result);
};

}  // namespace mivela
