#pragma once
// Where a release looks for its updates and whose seal it trusts: the
// update host, the trusted domain of download addresses, the signer id and
// the Ed25519 public key (PEM). A release's build writes them into the host
// bundle's "Contents/Resources/Deployment.json"; a build without them has
// updates turned off. A plain value; any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace mivela {

struct UpdateDeployment {
  static constexpr std::string_view kFileName = "Deployment.json";

  std::string updateHost;
  std::string trustedDomain;
  std::string signerId;
  std::string publicKeyPem;

  // All four are set.
  bool isConfigured() const {
    return !updateHost.empty() && !trustedDomain.empty() && !signerId.empty() && !publicKeyPem.empty();
  }

  // Reads the JSON object with the keys "updateHost", "updateDomain",
  // "updateSignerId" and "updatePublicKey"; a missing file, key or a value
  // that is not text leaves that field empty.
  static UpdateDeployment read(const std::filesystem::path& file);
  // The deployment of the bundle: its "Contents/Resources/Deployment.json".
  static UpdateDeployment ofBundle(const std::filesystem::path& bundle);
};

}  // namespace mivela
