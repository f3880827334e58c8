/*
 * Stores the one translation configuration in the defaults as JSON and its API key in the
 * credential store. Saving writes the key first, then the JSON with an empty apiKey; loading
 * decodes the JSON and fills the key in again. A key still present in the JSON is blanked once the
 * credential reader allows it. The privacy consent is a separate flag in the same defaults.
 */
#include "mivela/core/TranslationConfigStorage.h"

#include "ConfigCredentials.h"
#include "StoredJSON.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

constexpr std::string_view kTag = "[TranslationConfigStorage]";

}  // namespace

TranslationConfigStorage::TranslationConfigStorage(std::shared_ptr<UserDefaults> defaults,
                                                   CredentialStore& credentials)
    : defaults_(std::move(defaults)),
      credentials_(std::make_unique<ConfigCredentials>(credentials, std::string(kTag))) {}

TranslationConfigStorage::~TranslationConfigStorage() = default;

TranslationCustomConfig TranslationConfigStorage::load() {
  const auto data = defaults_->dataForKey(kConfigKey);
  if (!data) return TranslationCustomConfig::defaultConfig();
  auto decoded = TranslationCustomConfig::decode(asText(*data));
  // Undecodable data is reported to both logs and yields the default, but is not overwritten.
  if (!decoded) {
    const std::string line =
        std::string(kTag) + " Failed to decode translation config: " + decoded.error + ". Falling back to default.";
    Logger("TranslationConfigStorage").error(line);
    logLine(line);
    return TranslationCustomConfig::defaultConfig();
  }
  TranslationCustomConfig config = std::move(*decoded.value);
  // The decoded apiKey goes along so that a key still held in the JSON can be considered. Service
  // and account are fixed names, as there is a single configuration; appId is not handled here and
  // stays in the JSON.
  auto key = credentials_->read(kCredentialService, kCredentialAccount, config.apiKey);
  config.apiKey = std::move(key.value);
  if (key.dropLegacy) {
    removeSecretsFromStoredJSON(*defaults_, kConfigKey, {"apiKey"});
    defaults_->synchronize();
  }
  return config;
}

// True only when both the key and the JSON were stored. A failed key write does not stop the JSON
// from being saved.
bool TranslationConfigStorage::save(const TranslationCustomConfig& config) {
  const bool keyStored = credentials_->write(kCredentialService, kCredentialAccount, config.apiKey);

  TranslationCustomConfig stored = config;
  // Clears the key in the copy only, so the JSON holds an empty apiKey member.
  stored.apiKey.clear();
  auto encoded = stored.encode();
  if (!encoded) {
    logLine(std::string(kTag) + " Failed to encode translation config: " + encoded.error);
    return false;
  }
  if (!defaults_->set(kConfigKey, asData(*encoded.value))) {
    logLine(std::string(kTag) + " Failed to save translation config.");
    return false;
  }
  defaults_->synchronize();
  logLine(std::string(kTag) + (keyStored ? " Saved config successfully." : " Saved config without its API key."));
  return keyStored;
}

void TranslationConfigStorage::setAgreedToPrivacy(bool agreed) {
  defaults_->set(kPrivacyAgreedKey, PropertyValue(agreed));
  defaults_->synchronize();
}

bool TranslationConfigStorage::hasAgreedToPrivacy() const { return defaults_->boolForKey(kPrivacyAgreedKey); }

}  // namespace mivela
