/*
 * Reads the update settings from a JSON file in the bundle's resources; a file that can't be read
 * as a JSON object leaves the defaults.
 */
#include "mivela/install/UpdateDeployment.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace mivela {

UpdateDeployment UpdateDeployment::read(const std::filesystem::path& file) {
  UpdateDeployment deployment;
  std::ifstream in(file, std::ios::binary);
  if (!in) return deployment;
  const auto values = nlohmann::json::parse(in, nullptr, false);
  if (!values.is_object()) return deployment;
  const auto text = [&values](const char* key) {
    const auto found = values.find(key);
    // The type is checked first because get would throw on a number or null; such a value reads as
    // empty, just like a missing key.
    return found != values.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  deployment.updateHost = text("updateHost");
  deployment.trustedDomain = text("updateDomain");
  deployment.signerId = text("updateSignerId");
  deployment.publicKeyPem = text("updatePublicKey");
  return deployment;
}

UpdateDeployment UpdateDeployment::ofBundle(const std::filesystem::path& bundle) {
  return read(bundle / "Contents/Resources" / kFileName);
}

}  // namespace mivela
