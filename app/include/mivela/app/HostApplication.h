#pragma once
// The running host program: its one window and the settings addresses that
// reach it. One host runs per user: a second start hands its address to
// the first through a local socket in the user's private runtime folder
// and ends. Only connections from this user's processes are served. Main
// thread.

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "mivela/app/ContentView.h"

class QLocalServer;

namespace mivela {

class HostApplication {
 public:
  // "<runtime folder>/mivelakeyboard.socket"; none without a private
  // runtime folder.
  static std::optional<std::filesystem::path> defaultSocketPath();

  // Hands `url` (may be empty: just show the window) to the host listening
  // at `socket`; true when it took it.
  static bool forwardToRunningInstance(const std::string& url, const std::filesystem::path& socket);

  HostApplication(ContentViewServices services, std::optional<SettingsTab> requestedTab);
  ~HostApplication();

  // Whether another host answers at `socket` (a socket nobody answers is
  // left over by a host that ended).
  static bool isServed(const std::filesystem::path& socket);

  // Starts serving `socket`, replacing a stale one. False when another host
  // already serves it or it cannot be made.
  bool listen(const std::filesystem::path& socket);

  // An address delivered to the program: settings addresses select their
  // page and bring the window to the front; any other is ignored.
  void handleSettingsURL(const std::string& url);
  void activate();

  ContentView& window() { return *window_; }

 private:
  std::unique_ptr<ContentView> window_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace mivela
