/*
 * Loads and saves the speech-to-text configuration in two places: the settings as JSON in the
 * defaults, the API key in the credential store. load() joins the two and moves callers off keys
 * still held in the JSON; save() splits them again. Failures are logged and reported as a default
 * configuration or as false.
 */
#include "mivela/core/SpeechConfigStorage.h"

#include "ConfigCredentials.h"
#include "StoredJSON.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

constexpr std::string_view kTag = "[SpeechConfigStorage]";

// Each message goes to two outputs, the Logger at the chosen level and logLine, which gets the
// same text for errors and information.
void log(const std::string& message, bool isError = false) {
  const std::string line = std::string(kTag) + " " + message;
  const Logger logger("SpeechConfigStorage");
  if (isError) {
    logger.error(line);
  } else {
    logger.info(line);
  }
  logLine(line);
}

}  // namespace

SpeechConfigStorage::SpeechConfigStorage(std::shared_ptr<UserDefaults> defaults, CredentialStore& credentials)
    : defaults_(std::move(defaults)),
      credentials_(std::make_unique<ConfigCredentials>(credentials, std::string(kTag))) {}

// Defined here because destroying the unique_ptr needs the complete type from ConfigCredentials.h.
SpeechConfigStorage::~SpeechConfigStorage() = default;

SpeechCustomConfig SpeechConfigStorage::load() {
  const auto data = defaults_->dataForKey(kConfigKey);
  if (!data) {
    log("No saved config data found for key: " + std::string(kConfigKey));
    return SpeechCustomConfig::defaultConfig();
  }
  auto decoded = SpeechCustomConfig::decode(asText(*data));
  if (!decoded) {
    log("Failed to decode saved config data: " + decoded.error + ". Falling back to default.", true);
    return SpeechCustomConfig::defaultConfig();
  }
  SpeechCustomConfig config = std::move(*decoded.value);
  // The key found in the JSON is passed along as the legacy value, and the answer says which key
  // to use and whether the JSON copy can go.
  auto key = credentials_->read(kCredentialService, kCredentialAccount, config.apiKey);
  config.apiKey = std::move(key.value);
  if (key.dropLegacy) {
    // Happens only when dropLegacy is set; removing the JSON copy on any other answer could lose
    // the only key.
    removeSecretsFromStoredJSON(*defaults_, kConfigKey, {"apiKey"});
    defaults_->synchronize();
  }
  log("Loaded config successfully: " + config.logDescription());
  return config;
}

bool SpeechConfigStorage::save(const SpeechCustomConfig& config) {
  log("Attempting to save config: " + config.logDescription());
  // The key is written before the JSON, and a failure further down does not undo this write.
  const bool keyStored = credentials_->write(kCredentialService, kCredentialAccount, config.apiKey);

  SpeechCustomConfig stored = config;
  // Clears the key in a copy, so it does not reach the JSON while the caller's configuration stays
  // intact.
  stored.apiKey.clear();
  auto encoded = stored.encode();
  if (!encoded) {
    log("Failed to encode or save config: " + encoded.error, true);
    return false;
  }
  if (!defaults_->set(kConfigKey, asData(*encoded.value))) {
    log("Failed to encode or save config: the shared defaults could not be written.", true);
    return false;
  }
  const bool synchronized = defaults_->synchronize();
  log(std::string(keyStored ? "Saved config successfully." : "Saved config without its API key.") +
          " Data size: " + std::to_string(encoded.value->size()) +
          " bytes. Sync success: " + (synchronized ? "true" : "false"),
      !keyStored);
  // False here means that the other settings were saved but the key was not. A failed synchronize
  // is only logged and does not change the result.
  return keyStored;
}

bool SpeechConfigStorage::hasAgreedToPrivacy() const { return defaults_->boolForKey(kPrivacyAgreedKey); }

void SpeechConfigStorage::setAgreedToPrivacy(bool agreed) {
  defaults_->set(kPrivacyAgreedKey, PropertyValue(agreed));
  defaults_->synchronize();
}

}  // namespace mivela
