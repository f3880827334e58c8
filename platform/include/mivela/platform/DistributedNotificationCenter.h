#pragma once
// Bare named notifications between processes of one user, with no payload.
// Every observing process binds one Unix datagram socket in a shared folder
// ("$XDG_RUNTIME_DIR/mivela-notify/"); a post sends the name to every socket
// there, the poster's own included, and removes sockets nobody listens on.
// Any thread may post and observe. Observers run on this center's receiver
// thread ("com.mivela.keyboard.notify"), one notification at a time, in the
// order the datagrams arrived; hop to the main queue from there when needed.
// A datagram is taken only when the kernel vouches that its sender runs as
// this center's user (the socket's credentials option); any other is dropped.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/types.h>

namespace mivela {

class DistributedNotificationCenter {
 public:
  using Handler = std::function<void(const std::string& name)>;
  using ObserverId = std::uint64_t;

  // Longest name that fits a datagram of the protocol.
  static constexpr std::size_t kMaxNameLength = 1024;

  // Works in `folder`, created (mode 0700) when missing. Takes datagrams of
  // senders running as `allowedUid` only; none: this process's user.
  explicit DistributedNotificationCenter(std::filesystem::path folder,
                                         std::optional<uid_t> allowedUid = std::nullopt);
  ~DistributedNotificationCenter();
  DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
  DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

  // The process-wide center over defaultFolder(); when there is no usable
  // folder it works in a private temporary one and reaches no other process.
  static DistributedNotificationCenter& shared();
  // "<runtime folder>/mivela-notify", or nothing when there is no runtime folder.
  static std::optional<std::filesystem::path> defaultFolder();

  const std::filesystem::path& folder() const { return folder_; }

  // Sends `name` to every observing process. Returns how many sockets took
  // it (the poster's own included); 0 for an empty or too long name.
  std::size_t post(std::string_view name);

  // Calls `handler` for every later post of `name` by any process. The first
  // observer binds this process's socket. Returns 0 (and logs) when the
  // socket cannot be bound; the handler is then not registered.
  ObserverId addObserver(std::string name, Handler handler);
  // After this returns the handler is not called again: it waits for a
  // delivery in progress, so do not call it while holding a lock that a
  // handler takes. From the receiver thread itself it only stops later
  // deliveries.
  void removeObserver(ObserverId id);

 private:
  struct Registration {
    std::string name;
    Handler handler;
  };

  bool startReceiving();
  void receive();
  void deliver(const std::string& name);

  const std::filesystem::path folder_;
  const uid_t allowedUid_;
  // Datagrams dropped for their sender, for the log.
  std::uint64_t refused_ = 0;

  // Guarded by mutex_.
  std::mutex mutex_;
  std::map<ObserverId, std::shared_ptr<Registration>> registrations_;
  ObserverId nextId_ = 1;
  int socket_ = -1;
  int wakeFd_ = -1;
  std::filesystem::path socketPath_;
  std::thread receiver_;

  // Held while handlers run, so removeObserver can wait for a running one.
  std::mutex deliveryMutex_;
  std::atomic<bool> stopping_{false};
};

}  // namespace mivela
