/*
 * Hashes a file with OpenSSL's incremental SHA-256, filling one reused buffer from the descriptor
 * and feeding it to the digest round by round.
 */
#include "FileDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace mivela {

std::optional<Sha256Digest> fileDigestInLargeReads(const std::filesystem::path& file) {
  constexpr std::size_t kHashChunk = 4 * 1024 * 1024;
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  {
    std::vector<unsigned char> chunk(kHashChunk);
    while (ok) {
      // One chunk: short reads are topped up until it is full or the file ends.
      std::size_t filled = 0;
      bool failed = false;
      while (filled < chunk.size()) {
        const ssize_t count = ::read(descriptor, chunk.data() + filled, chunk.size() - filled);
        // A signal can interrupt a read before it delivers anything; the same read is then tried
        // again.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
          failed = count < 0;
          break;
        }
        filled += static_cast<std::size_t>(count);
      }
      if (filled > 0) ok = EVP_DigestUpdate(context.get(), chunk.data(), filled) == 1;
      // A chunk that is not full ends the loop. A 10 MiB file goes in as 4, 4 and 2 MiB; an 8 MiB
      // file needs a third round, which reads nothing and skips the update.
      if (filled < chunk.size() || failed) break;
    }
  }
  Sha256Digest digest{};
  unsigned int length = 0;
  ok = ok && EVP_DigestFinal_ex(context.get(), digest.data(), &length) == 1 && length == digest.size();
  ::close(descriptor);
  if (!ok) return std::nullopt;
  return digest;
}

}  // namespace mivela
