#pragma once
// SHA-256 digests and their lower-case hexadecimal text, for file checks and
// cache keys. Pure functions; any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256Digest(std::string_view bytes);
// The digest of a file's contents, read in chunks; nothing when it cannot be read.
std::optional<Sha256Digest> sha256DigestOfFile(const std::filesystem::path& file);

// One two-digit lower-case text per byte, in digest order ("0a" keeps its
// zero). Join all 32 for the digest text, or the first 4 for a short form.
std::vector<std::string> sha256Hex(const Sha256Digest& digest);
// All 64 digits joined.
std::string sha256HexText(const Sha256Digest& digest);

}  // namespace mivela
