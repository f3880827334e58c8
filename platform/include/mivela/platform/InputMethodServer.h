#pragma once
// The input-method server: listens under its connection name on a Unix
// stream socket "<runtime folder>/<connection name>" (mode 0600, accepting
// only clients of the same user), creates one input controller per client
// connection and calls it on the main queue with the client's requests. Its
// own thread accepts, reads and answers the client's replies to queries;
// everything that touches a controller runs on the main thread, which also
// owns and destroys the server. The wire format is described in
// platform/src/InputMethodProtocol.md.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mivela {

class InputController;
class MainQueue;
class TextInputClient;

struct InputMethodServerOptions {
  // How long a controller's query waits for the client's answer.
  std::chrono::milliseconds queryTimeout{500};
  // How long output may wait for a client that takes none of it; the
  // connection is then ended. No write ever waits for a client.
  std::chrono::milliseconds writeTimeout{2000};
  // Longest message line a client may send.
  std::size_t maxMessageBytes = 64 * 1024;
  std::size_t maxConnections = 64;
  // How long a new connection may take to send its hello before it is closed.
  std::chrono::milliseconds helloTimeout{5000};
  // The only user whose clients are served; none: this process's user.
  std::optional<uid_t> allowedUid = std::nullopt;
  // Where requests run; null: MainQueue::shared().
  MainQueue* mainQueue = nullptr;
  // Folder of the socket; none: StandardPaths::runtimeDirectory().
  std::optional<std::filesystem::path> runtimeDirectory = std::nullopt;
};

class InputMethodServer {
 public:
  // Makes the controller of a new client connection; null refuses the client.
  using ControllerFactory = std::function<std::shared_ptr<InputController>(const std::shared_ptr<TextInputClient>&)>;

  enum class StartResult { started, invalidName, noRuntimeDirectory, nameInUse, socketFailed };

  InputMethodServer(std::string connectionName, std::string bundleIdentifier, ControllerFactory factory,
                    InputMethodServerOptions options = {});
  // Stops the server; main thread.
  ~InputMethodServer();
  InputMethodServer(const InputMethodServer&) = delete;
  InputMethodServer& operator=(const InputMethodServer&) = delete;

  // Takes the name and starts serving. `nameInUse` when another live server
  // holds it; a socket left behind by a server that died is replaced.
  [[nodiscard]] StartResult start();
  // Closes every connection, releases their controllers and removes the
  // socket. Main thread.
  void stop();

  const std::string& connectionName() const { return connectionName_; }
  const std::string& bundleIdentifier() const { return bundleIdentifier_; }
  // The socket's path once started.
  const std::filesystem::path& socketPath() const { return socketPath_; }

  // "<folder>/<name>", or nothing when the name is not a plain name
  // ([A-Za-z0-9._-]) or the path is too long for a socket address. The
  // folder defaults to the runtime folder.
  static std::optional<std::filesystem::path> socketPathFor(
      std::string_view connectionName, std::optional<std::filesystem::path> folder = std::nullopt);

  // Clients being served now. Any thread.
  std::size_t connectionCount() const;
  // Times the server thread woke up so far: an idle server does not wake.
  // Any thread.
  std::uint64_t serverTurns() const;

 private:
  struct State;

  const std::string connectionName_;
  const std::string bundleIdentifier_;
  std::filesystem::path socketPath_;
  std::shared_ptr<State> state_;
};

}  // namespace mivela
