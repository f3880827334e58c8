#pragma once
// A real HTTP server on 127.0.0.1 with a random port, serving on its own
// thread for one test. Handlers are cpp-httplib's. TlsLoopbackServer
// (TlsLoopbackServer.h) serves https the same way.

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace mivela::test {

class LoopbackServer {
 public:
  LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return *server_; }

  // Binds (the socket accepts from here on) and starts serving.
  void start() {
    // One request per connection: a kept-alive connection would hold stop()
    // for the server's keep-alive time.
    server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is a no-op until the server runs, so wait for that here.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  // The address of `path` on 127.0.0.1, or on `host` (which a client then
  // maps to 127.0.0.1, as curl's connect-to does).
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return scheme_ + "://" + host + ":" + std::to_string(port_) + path;
  }
  // The connect-to entry that sends `host` at this port to the server.
  std::string connectTo(const std::string& host) const {
    return host + ":" + std::to_string(port_) + ":127.0.0.1:" + std::to_string(port_);
  }

 protected:
  LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
      : server_(std::move(server)), scheme_(std::move(scheme)) {}

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace mivela::test
