/*
 * Carries named notifications between processes over Unix datagram sockets that meet in one
 * folder. Each observing centre binds a socket file there, and post() sends the name to every such
 * file it finds. The first addObserver() starts a thread that receives datagrams, checks the
 * sender's user and hands the name to the matching handlers. mutex_ guards the registrations and
 * the start; deliveryMutex_ is held while handlers run and is taken before mutex_, never while
 * holding it.
 */
#include "mivela/platform/DistributedNotificationCenter.h"

#include <pthread.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "mivela/platform/Log.h"
#include "mivela/platform/StandardPaths.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

const Logger& logger() {
  static const Logger log("DistributedNotificationCenter");
  return log;
}

constexpr std::string_view kSocketSuffix = ".sock";
// Receive buffer of each observing socket: room for a burst of posts.
constexpr int kReceiveBufferBytes = 256 * 1024;

// The centre whose handlers are running on this thread. It lets removeObserver() tell that it was
// called from a handler, where waiting for the delivery to end would deadlock.
thread_local const DistributedNotificationCenter* tDelivering = nullptr;

std::optional<sockaddr_un> socketAddress(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path needs room for its closing zero byte, so one exactly as long as sun_path is refused
  // as well.
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The folder, made private to this user when this call creates it; refused
// when another user owns it or others may write into it.
bool preparePrivateFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  // mkdir sets the private mode as it creates the folder. A folder already there is not an error,
  // but has to pass the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat does not follow links, so a link placed at this path is refused even when it leads to a
  // folder.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // The mask covers the write bits of group and others: mode 0755 passes, while 0775 leaves 020
  // and is refused.
  if (info.st_uid != ::getuid() || (info.st_mode & 022) != 0) return false;
  return true;
}

// Whether the kernel's credentials on a received datagram name `uid`; a
// datagram without them is refused.
bool fromAllowedSender(msghdr& message, uid_t uid) {
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_CREDENTIALS) continue;
    if (header->cmsg_len < CMSG_LEN(sizeof(ucred))) return false;
    ucred credentials{};
    std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
    return credentials.uid == uid;
  }
  return false;
}

}  // namespace

// Without a given uid, only notifications from this process's own user are accepted. An unusable
// folder is just logged here; startReceiving() checks it again.
DistributedNotificationCenter::DistributedNotificationCenter(fs::path folder, std::optional<uid_t> allowedUid)
    : folder_(std::move(folder)), allowedUid_(allowedUid.value_or(::getuid())) {
  if (!preparePrivateFolder(folder_)) logger().error("unusable notification folder " + folder_.string());
}

DistributedNotificationCenter::~DistributedNotificationCenter() {
  std::thread receiver;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The thread is taken out under the lock but joined after it is released, because a delivery
    // in progress needs mutex_ to finish.
    receiver = std::move(receiver_);
    if (wakeFd_ >= 0) {
      // An eventfd takes an 8-byte count. Writing it ends the receiver's poll, which has no
      // timeout.
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }
  }
  if (receiver.joinable()) {
    // A thread cannot join itself, which is the case when a handler lets go of the centre.
    if (receiver.get_id() == std::this_thread::get_id()) {
      receiver.detach();
    } else {
      receiver.join();
    }
  }
  if (socket_ >= 0) {
    ::unlink(socketPath_.c_str());
    ::close(socket_);
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::optional<fs::path> DistributedNotificationCenter::defaultFolder() {
  const auto runtime = StandardPaths::runtimeDirectory();
  if (!runtime) return std::nullopt;
  return *runtime / "mivela-notify";
}

DistributedNotificationCenter& DistributedNotificationCenter::shared() {
  static DistributedNotificationCenter center([] {
    if (auto folder = defaultFolder()) return *folder;
    logger().error("no runtime folder; notifications stay inside this process");
    // mkdtemp replaces the X's in place and creates the folder with mode 0700, so it passes the
    // checks on owner and mode.
    std::string pattern = (fs::temp_directory_path() / "mivela-notify-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return fs::temp_directory_path() / "mivela-notify-unavailable";
    return fs::path(pattern);
  }());
  return center;
}

// Returns how many sockets took the datagram, not how many handlers ran. A centre observing in
// this process has a socket in the folder too and is counted. An empty or overlong name reaches
// nobody.
std::size_t DistributedNotificationCenter::post(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return 0;
  const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sender < 0) {
    logger().error(std::string("cannot post ") + std::string(name) + ": " + std::strerror(errno));
    return 0;
  }
  std::size_t reached = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    const fs::path path = it->path();
    const std::string file = path.filename().string();
    if (file.size() <= kSocketSuffix.size() || !file.ends_with(kSocketSuffix)) continue;
    const auto address = socketAddress(path);
    if (!address) continue;
    // A full receive buffer means a busy observer: give it a moment, then drop
    // this one notification for it rather than block the poster.
    bool sent = false;
    // At most 50 tries with a pause of a millisecond each, so a stuck observer costs the poster
    // roughly 50 ms.
    for (int attempt = 0; attempt < 50; ++attempt) {
      const auto result = ::sendto(sender, name.data(), name.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
      if (result >= 0) {
        sent = true;
        break;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (sent) {
      ++reached;
    } else if (errno == ECONNREFUSED || errno == ENOTSOCK) {
      // Nobody is bound there any more: its process ended without cleaning up.
      ::unlink(path.c_str());
    } else if (errno != ENOENT) {
      // ENOENT stays unreported: the observer took its socket away between the listing and the
      // send.
      logger().error("notification " + std::string(name) + " not delivered to " + file + ": " + std::strerror(errno));
    }
  }
  ::close(sender);
  return reached;
}

// Creates the socket and the receiver thread once; later calls find socket_ set and return true. A
// failure on the way cleans up and leaves the members untouched, so the next addObserver() can try
// again.
bool DistributedNotificationCenter::startReceiving() {
  // Called with mutex_ held.
  if (socket_ >= 0) return true;
  if (!preparePrivateFolder(folder_)) return false;
  std::random_device random;
  // The random part keeps several centres of one process apart, and the suffix is what post()
  // looks for.
  const fs::path path = folder_ / (std::to_string(::getpid()) + "-" + std::to_string(random()) + std::string(kSocketSuffix));
  const auto address = socketAddress(path);
  if (!address) {
    logger().error("socket path too long: " + path.string());
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  // Every datagram then carries its sender's credentials, set by the kernel.
  const int passCredentials = 1;
  // Asked for before bind, so that no datagram can arrive before credentials are attached. Without
  // it receive() would refuse everything, so failure ends the start.
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials) != 0) {
    logger().error(std::string("cannot check the senders of notifications: ") + std::strerror(errno));
    ::close(fd);
    return false;
  }
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    logger().error("cannot bind " + path.string() + ": " + std::strerror(errno));
    ::close(fd);
    return false;
  }
  ::chmod(path.c_str(), 0600);
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ::unlink(path.c_str());
    ::close(fd);
    return false;
  }
  // The members are set before the thread starts, since receive() reads both descriptors at once.
  socket_ = fd;
  wakeFd_ = wake;
  socketPath_ = path;
  receiver_ = std::thread([this] { receive(); });
  return true;
}

// Returns 0 when the centre is stopping or cannot receive; the handler is then not kept. Handlers
// run on the receiver thread.
DistributedNotificationCenter::ObserverId DistributedNotificationCenter::addObserver(std::string name,
                                                                                      Handler handler) {
  std::lock_guard lock(mutex_);
  if (stopping_ || !startReceiving()) {
    logger().error("cannot observe " + name + " across processes");
    return 0;
  }
  const ObserverId id = nextId_++;
  registrations_.emplace(id, std::make_shared<Registration>(Registration{std::move(name), std::move(handler)}));
  return id;
}

// Once this returns, the handler is no longer running, unless the call came from a handler. The
// caller must not hold a lock that a handler needs, or the wait below never ends. mutex_ is
// released first because deliver() takes it while holding deliveryMutex_.
void DistributedNotificationCenter::removeObserver(ObserverId id) {
  {
    std::lock_guard lock(mutex_);
    registrations_.erase(id);
  }
  // Wait out a delivery in progress, unless this is that delivery.
  if (tDelivering != this) std::lock_guard wait(deliveryMutex_);
}

void DistributedNotificationCenter::receive() {
  pthread_setname_np(pthread_self(), "keyboard.notify");
  // One byte more than the longest name, so an overlong datagram shows by its length instead of
  // passing as a shortened name.
  std::vector<char> buffer(kMaxNameLength + 1);
  pollfd entries[2] = {{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!stopping_) {
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      logger().error(std::string("receiver stopped: ") + std::strerror(errno));
      return;
    }
    // Any event on the wake descriptor means the centre is going away; its count is never read.
    if (entries[1].revents != 0 || stopping_) return;
    // Reads until recvmsg has nothing more to give, so one wake-up handles a whole burst.
    for (;;) {
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      iovec data{buffer.data(), buffer.size()};
      msghdr message{};
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      // recvmsg overwrites this length, so the message is set up afresh for each datagram.
      message.msg_controllen = sizeof control;
      const auto got = ::recvmsg(socket_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
      if (got < 0) break;
      if (!fromAllowedSender(message, allowedUid_)) {
        // Logs one refusal in a thousand, so a flood cannot fill the log: a count of 0 is logged
        // as 1, and the next line comes at 1001.
        if (refused_++ % 1000 == 0) {
          logger().error("dropped a notification from a sender of another user (" + std::to_string(refused_) +
                         " so far)");
        }
        continue;
      }
      // Names are never empty, and a longer datagram is not ours.
      if (got == 0 || static_cast<std::size_t>(got) > kMaxNameLength || (message.msg_flags & MSG_TRUNC) != 0) {
        continue;
      }
      deliver(std::string(buffer.data(), static_cast<std::size_t>(got)));
    }
  }
}

void DistributedNotificationCenter::deliver(const std::string& name) {
  std::lock_guard delivering(deliveryMutex_);
  // Ids are collected first and handlers called without mutex_, so a handler may add or remove
  // observers. One added during this delivery is not called for it.
  std::vector<ObserverId> ids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, registration] : registrations_) {
      if (registration->name == name) ids.push_back(id);
    }
  }
  tDelivering = this;
  for (const ObserverId id : ids) {
    std::shared_ptr<Registration> registration;
    {
      // Looked up again: an earlier handler may have removed this one.
      std::lock_guard lock(mutex_);
      const auto it = registrations_.find(id);
      if (it == registrations_.end()) continue;
      // The shared copy keeps the handler alive while it runs, even if it removes its own
      // registration.
      registration = it->second;
    }
    registration->handler(name);
  }
  tDelivering = nullptr;
}

}  // namespace mivela
