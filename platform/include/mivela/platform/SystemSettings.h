#pragma once
// The desktop's settings panes that pages send the user to. Any thread.

namespace mivela {

class SystemSettings {
 public:
  // Starts the desktop's sound settings (input devices and levels): the
  // first installed of GNOME's sound panel, KDE's audio module, PulseAudio's
  // volume control, each from an argument vector. False, having started
  // nothing, when none is installed.
  static bool openSoundSettings();
};

}  // namespace mivela
