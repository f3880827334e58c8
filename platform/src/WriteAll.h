#pragma once
// Writes a whole buffer to a blocking file descriptor, going on after short
// writes and interrupted calls. False on any other error (errno says which).

#include <cerrno>
#include <cstddef>
#include <string_view>

#include <unistd.h>

namespace mivela {

inline bool writeAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace mivela
