/*
 * Computes SHA-256 digests with OpenSSL, in one call for bytes in memory and block by block for a
 * file, and renders them as lowercase hex.
 */
#include "mivela/core/Sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace mivela {
namespace {

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// A null result covers both failed allocation and failed initialisation, so callers need a single
// check.
Context newContext() {
  Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return Context(nullptr, &EVP_MD_CTX_free);
  return context;
}

// Ends the computation; the context takes no further data afterwards without a new initialisation.
bool finish(EVP_MD_CTX* context, Sha256Digest& digest) {
  unsigned int size = 0;
  return EVP_DigestFinal_ex(context, digest.data(), &size) == 1 && size == digest.size();
}

}  // namespace

Sha256Digest sha256Digest(std::string_view bytes) {
  Sha256Digest digest{};
  // One-shot hashing only fails when OpenSSL cannot allocate; that is fatal.
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    std::abort();
  }
  return digest;
}

std::optional<Sha256Digest> sha256DigestOfFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  auto context = newContext();
  if (!context) return std::nullopt;
  std::array<char, 64 * 1024> buffer;
  while (in) {
    in.read(buffer.data(), buffer.size());
    // The last, short read sets the fail state but still delivers bytes, so gcount decides. A file
    // of 100,000 bytes gives 65,536 and then 34,464.
    if (in.gcount() > 0 && EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount())) != 1)
      return std::nullopt;
  }
  // The loop also ends on a read error; without this check, the digest of a truncated read would
  // pass for the whole file's.
  if (!in.eof()) return std::nullopt;
  Sha256Digest digest{};
  if (!finish(context.get(), digest)) return std::nullopt;
  return digest;
}

std::vector<std::string> sha256Hex(const Sha256Digest& digest) {
  std::vector<std::string> bytes;
  bytes.reserve(digest.size());
  for (const std::uint8_t byte : digest) {
    // Two digits and the terminator; the zero padding turns 10 into "0a", which keeps every byte
    // two characters wide.
    char text[3];
    std::snprintf(text, sizeof text, "%02x", byte);
    bytes.emplace_back(text, 2);
  }
  return bytes;
}

std::string sha256HexText(const Sha256Digest& digest) {
  std::string text;
  for (const auto& byte : sha256Hex(digest)) text += byte;
  return text;
}

}  // namespace mivela
