/*
 * Keeps one host window per user by means of a local socket. A later start sends its address as
 * one line, the running host answers "ok" and closes the connection, then opens the tab the
 * address names. An empty line just brings the window forward. The server side runs on the event
 * loop, while the sending side blocks and needs none.
 */
#include "mivela/app/HostApplication.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <unistd.h>

#include "mivela/app/SettingsURL.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/StandardPaths.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

const Logger& logger() {
  static const Logger log("HostApplication");
  return log;
}

// Applies to each wait by itself: up to 3 s to connect, 3 s to write and 3 s for each piece of the
// answer.
constexpr int kForwardTimeoutMs = 3000;
constexpr qint64 kLongestAddress = 4096;

// The kernel supplies the user id of the connecting process. A failed query counts as another
// user.
bool peerIsThisUser(qintptr descriptor) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == ::getuid();
}

}  // namespace

std::optional<fs::path> HostApplication::defaultSocketPath() {
  const auto folder = StandardPaths::runtimeDirectory();
  if (!folder) return std::nullopt;
  return *folder / "mivelakeyboard.socket";
}

bool HostApplication::forwardToRunningInstance(const std::string& url, const fs::path& socketPath) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath.string()));
  if (!socket.waitForConnected(kForwardTimeoutMs)) return false;
  socket.write(QByteArray::fromStdString(url + "\n"));
  if (!socket.waitForBytesWritten(kForwardTimeoutMs)) return false;
  // The host answers once it has taken the address.
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kForwardTimeoutMs)) return false;
  }
  return socket.readLine().trimmed() == "ok";
}

// Sends nothing: that the connection is accepted within half a second is answer enough.
bool HostApplication::isServed(const fs::path& socketPath) {
  QLocalSocket probe;
  probe.connectToServer(QString::fromStdString(socketPath.string()));
  return probe.waitForConnected(500);
}

HostApplication::HostApplication(ContentViewServices services, std::optional<SettingsTab> requestedTab)
    : window_(std::make_unique<ContentView>(std::move(services), requestedTab)) {
  window_->setWindowTitle(QStringLiteral("Mivela Keyboard"));
}

HostApplication::~HostApplication() = default;

bool HostApplication::listen(const fs::path& socketPath) {
  const QString name = QString::fromStdString(socketPath.string());
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Another host answering there keeps it.
  if (isServed(socketPath)) return false;
  // Must follow the probe, since it deletes the socket file even under a live host. A file left
  // behind by a crash would otherwise make listen() fail.
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) {
    logger().error("cannot serve " + socketPath.string() + ": " + server_->errorString().toStdString());
    return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
      // Connected before the user check, so that refused connections are freed as well.
      QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
      if (!peerIsThisUser(connection->socketDescriptor())) {
        logger().error("refused a connection from another user");
        connection->abort();
        continue;
      }
      QObject::connect(connection, &QLocalSocket::readyRead, connection, [this, connection] {
        // An address may arrive in pieces. 100 bytes without a line break wait for more; 5000
        // exceed the limit and end the connection.
        if (!connection->canReadLine()) {
          if (connection->bytesAvailable() > kLongestAddress) connection->abort();
          return;
        }
        const std::string url = connection->readLine(kLongestAddress).trimmed().toStdString();
        // Answered before the window work, so the sender need not wait for it. "ok" means the line
        // was taken, not that it names a tab.
        connection->write("ok\n");
        connection->flush();
        connection->disconnectFromServer();
        if (url.empty()) {
          activate();
        } else {
          handleSettingsURL(url);
        }
      });
    }
  });
  return true;
}

void HostApplication::handleSettingsURL(const std::string& url) {
  const auto tab = settingsTabForURL(url);
  // An address that names no tab leaves the window as it is, not even raised.
  if (!tab) return;
  window_->setRequestedTab(tab);
  activate();
}

void HostApplication::activate() {
  window_->show();
  // Clears the minimised bit and sets the active one; others, such as maximised, stay.
  window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window_->raise();
  window_->activateWindow();
}

}  // namespace mivela
