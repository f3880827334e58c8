/*
 * Stores text-to-speech configurations in the defaults as JSON while their apiKey and appId go to
 * the credential store. Saving writes the two credentials first, then the JSON without them;
 * loading decodes the JSON and puts them back. The active configuration and the one kept per
 * provider share this path and differ only in their key. Credentials still found in the stored
 * JSON are removed during a load once the credential reader says they can go.
 */
#include "mivela/core/TTSConfigStorage.h"

#include "ConfigCredentials.h"
#include "StoredJSON.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

constexpr std::string_view kTag = "[TTSConfigStorage]";

}  // namespace

TTSConfigStorage::TTSConfigStorage(std::shared_ptr<UserDefaults> defaults, CredentialStore& credentials)
    : defaults_(std::move(defaults)),
      credentials_(std::make_unique<ConfigCredentials>(credentials, std::string(kTag))) {}

// Defined here because destroying credentials_ needs the complete ConfigCredentials type.
TTSConfigStorage::~TTSConfigStorage() = default;

// Extends the active configuration's key with a dot and the provider's raw value. The result also
// names the credentials, so changing its form would orphan both the saved JSON and its
// credentials.
std::string TTSConfigStorage::providerConfigKey(TTSProvider provider) {
  return std::string(kConfigKey) + "." + std::string(rawValue(provider));
}

TTSCustomConfig TTSConfigStorage::load() {
  const auto data = defaults_->dataForKey(kConfigKey);
  if (!data) return TTSCustomConfig::defaultConfig();
  auto decoded = TTSCustomConfig::decode(asText(*data));
  // Unreadable data is logged and replaced by the default only in the returned value; the stored
  // bytes are left as they are.
  if (!decoded) {
    logLine(std::string(kTag) + " Failed to decode saved config data: " + decoded.error + ". Falling back to default.");
    return TTSCustomConfig::defaultConfig();
  }
  fillCredentials(*decoded.value, kConfigKey);
  return std::move(*decoded.value);
}

bool TTSConfigStorage::save(const TTSCustomConfig& config) {
  auto stored = store(config, kConfigKey, "Failed to encode TTS config: ");
  if (!stored) return false;
  logLine(std::string(kTag) + (*stored ? " Saved config successfully." : " Saved config without its credentials."));
  return *stored;
}

bool TTSConfigStorage::saveProviderConfig(const TTSCustomConfig& config, TTSProvider provider) {
  // An encoding failure, nullopt from store, counts as false here.
  return store(config, providerConfigKey(provider), "Failed to encode provider config: ").value_or(false);
}

// Gives nullopt both when nothing is saved and when the saved data does not decode; unlike load it
// neither logs nor substitutes a default.
std::optional<TTSCustomConfig> TTSConfigStorage::loadProviderConfig(TTSProvider provider) {
  const std::string key = providerConfigKey(provider);
  const auto data = defaults_->dataForKey(key);
  if (!data) return std::nullopt;
  auto decoded = TTSCustomConfig::decode(asText(*data));
  if (!decoded) return std::nullopt;
  fillCredentials(*decoded.value, key);
  return std::move(decoded.value);
}

// Completes a decoded configuration. The values decoded from the JSON are handed to the reader,
// whose answer replaces apiKey in every case but appId only when it is not empty.
void TTSConfigStorage::fillCredentials(TTSCustomConfig& config, std::string_view key) {
  auto apiKey = credentials_->read(key, kAPIKeyAccount, config.apiKey);
  auto appId = credentials_->read(key, kAppIdAccount, config.appId.value_or(""));
  config.apiKey = std::move(apiKey.value);
  // Without an item the decoded appId stays, also when it is absent.
  if (!appId.value.empty()) config.appId = std::move(appId.value);
  // The cleaned JSON has the same shape as one written by store: apiKey stays as empty text, since
  // encode always writes it, while appId disappears. Each is removed only on its own dropLegacy.
  if (apiKey.dropLegacy) removeSecretsFromStoredJSON(*defaults_, key, {"apiKey"});
  if (appId.dropLegacy) removeSecretsFromStoredJSON(*defaults_, key, {}, {"appId"});
  if (apiKey.dropLegacy || appId.dropLegacy) defaults_->synchronize();
}

// Returns nullopt when encoding fails, false when the defaults or a credential could not be
// written, and true when everything was stored.
std::optional<bool> TTSConfigStorage::store(const TTSCustomConfig& config, std::string_view key,
                                            std::string_view encodeFailure) {
  bool complete = credentials_->write(key, kAPIKeyAccount, config.apiKey);
  // The call stands left of && so that appId is written even after apiKey failed; swapped, the
  // short circuit would skip it.
  complete = credentials_->write(key, kAppIdAccount, config.appId.value_or("")) && complete;

  // Works on a copy, as the caller's configuration must keep its credentials.
  TTSCustomConfig stored = config;
  stored.apiKey.clear();
  stored.appId.reset();
  auto encoded = stored.encode();
  if (!encoded) {
    logLine(std::string(kTag) + " " + std::string(encodeFailure) + encoded.error);
    return std::nullopt;
  }
  if (!defaults_->set(key, asData(*encoded.value))) {
    logLine(std::string(kTag) + " Failed to save config under " + std::string(key) + ".");
    return false;
  }
  defaults_->synchronize();
  return complete;
}

void TTSConfigStorage::setAgreedToPrivacy(bool agreed) {
  defaults_->set(kPrivacyAgreedKey, PropertyValue(agreed));
  defaults_->synchronize();
}

bool TTSConfigStorage::hasAgreedToPrivacy() const { return defaults_->boolForKey(kPrivacyAgreedKey); }

}  // namespace mivela
