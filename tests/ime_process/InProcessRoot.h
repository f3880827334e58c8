#pragma once
// What the tests that build the input method's root inside a child process
// of their own share: the built bundle, the way such a child reports a
// failure, and the private folders it points the program at.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/BuildLocations.h"
#include "support/ChildExit.h"

namespace mivela::test {

inline std::filesystem::path inputMethodBundle() {
  return std::filesystem::path(MIVELA_BUILD_BUNDLE) / "Contents" / "Library" / "Input Methods" /
         "MivelaKeyboardMacOs.app";
}

// Ends the child with `why` on standard error; the parent's death test
// reads it.
[[noreturn]] inline void failChild(const std::string& why) { exitChild(1, why); }

// Group container, data and configuration under `home`, the built bundle as
// the main bundle and no audio device; the child removes `home` as it ends.
inline void useProfileIn(const std::filesystem::path& home) {
  childProfile() = home;
  ::setenv("MIVELA_GROUP_CONTAINER", (home / "group").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("MIVELA_MAIN_BUNDLE", inputMethodBundle().c_str(), 1);
  ::setenv("MIVELA_AUDIO_OUTPUT", "null", 1);
}

}  // namespace mivela::test
