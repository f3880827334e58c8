#pragma once
// The code seal of a program bundle: "Contents/_CodeSignature/seal.json"
// lists every entry of the bundle outside that folder (relative path, kind,
// mode, a file's SHA-256, a link's target) in path order with the signer id
// and the bundle identifier, and "seal.sig" holds an Ed25519 signature over
// seal.json's exact bytes. A link must name a relative path without a ".."
// part, the unpacker's own rule (ArchiveExtractor::staysInside), so a
// bundle that seals also unpacks. Verification fails closed: a missing or
// unreadable key, signature or list, and any difference between the list
// and the bundle, is a failure. Stateless; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace mivela {

class BundleSeal {
 public:
  static constexpr std::string_view kFolder = "Contents/_CodeSignature";
  static constexpr std::string_view kListFile = "seal.json";
  static constexpr std::string_view kSignatureFile = "seal.sig";

  struct Sealed {
    std::string signerId;
    std::string bundleIdentifier;
  };
  // The seal's contents when it holds, else the failure in words.
  using Verification = std::variant<Sealed, std::string>;

  // Seals `bundle` with the Ed25519 private key (PEM) for `signerId`,
  // replacing any earlier seal. The bundle identifier is read from its
  // "Contents/Info.json". Nothing on success, else why not.
  [[nodiscard]] static std::optional<std::string> seal(const std::filesystem::path& bundle,
                                                       const std::string& privateKeyPem, const std::string& signerId);

  // Checks the signature with the Ed25519 public key (PEM), then every
  // entry of the bundle against the list.
  static Verification verify(const std::filesystem::path& bundle, const std::string& publicKeyPem);
};

}  // namespace mivela
