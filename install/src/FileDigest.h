#pragma once
// The SHA-256 of a file read 4 MiB at a time, so that memory stays bounded
// whatever the file's size. Any thread.

#include <filesystem>
#include <optional>

#include "mivela/core/Sha256.h"

namespace mivela {

// Nothing when the file cannot be opened; a read error ends the digest
// where it stands.
std::optional<Sha256Digest> fileDigestInLargeReads(const std::filesystem::path& file);

}  // namespace mivela
