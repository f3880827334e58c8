#pragma once
// Where per-user files live: the App Group container shared by both programs,
// the Application Support folder and the runtime folder. Reads the
// environment on every call; safe from any thread.
//
//   App Group container   $MIVELA_GROUP_CONTAINER when set (tests), else
//                         $XDG_DATA_HOME/mivela/<group identifier>
//                         (XDG_DATA_HOME defaults to ~/.local/share).
//                         MIVELA_GROUP_CONTAINER_UNAVAILABLE=1 makes every
//                         container unavailable, as for a program without
//                         the group entitlement.
//   Application Support   $XDG_DATA_HOME
//   Configuration folder  $XDG_CONFIG_HOME (defaults to ~/.config)
//   Runtime folder        $XDG_RUNTIME_DIR, else /tmp/mivela-runtime-<uid>

#include <filesystem>
#include <optional>
#include <string_view>

namespace mivela {

class StandardPaths {
 public:
  // The container of `groupIdentifier`, created (mode 0700) when missing.
  // Nothing when the container is unavailable, the identifier is not a plain
  // name ([A-Za-z0-9._-], not "." or "..") or the folder cannot be created.
  static std::optional<std::filesystem::path> groupContainer(std::string_view groupIdentifier);

  // The user's Application Support folder. Created by nobody here.
  static std::filesystem::path applicationSupport();

  // The user's configuration folder. Created by nobody here.
  static std::filesystem::path configHome();

  // A private per-user folder for sockets and other runtime files. The
  // fallback below /tmp is created with mode 0700 and refused (nothing) when
  // it belongs to another user or is reachable by others.
  static std::optional<std::filesystem::path> runtimeDirectory();

  // True for a non-empty name of [A-Za-z0-9._-] that is not "." or "..".
  static bool isPlainName(std::string_view name);
};

}  // namespace mivela
