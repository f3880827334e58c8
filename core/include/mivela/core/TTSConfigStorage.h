#pragma once
// The store of the cloud speech-synthesis configuration: the current one, a
// remembered copy per provider (so switching providers restores each one's
// values) and the user's consent to send text to the provider. Each is JSON
// in the shared defaults without its credentials; the API key and appId live
// in the credential store under the configuration's defaults key. Keeps
// nothing in memory. Main thread; each program's root builds one, tests
// build their own.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/TTSCustomConfig.h"

namespace mivela {

class ConfigCredentials;
class CredentialStore;
class UserDefaults;

class TTSConfigStorage {
 public:
  static constexpr std::string_view kConfigKey = "com.mivela.keyboard.tts_custom_config";
  static constexpr std::string_view kPrivacyAgreedKey = "com.mivela.keyboard.tts_privacy_agreed";
  // Accounts of the credential items; their service is the defaults key of
  // the configuration (kConfigKey or a providerConfigKey).
  static constexpr std::string_view kAPIKeyAccount = "apiKey";
  static constexpr std::string_view kAppIdAccount = "appId";

  // `credentials` must outlive the store.
  TTSConfigStorage(std::shared_ptr<UserDefaults> defaults, CredentialStore& credentials);
  ~TTSConfigStorage();
  TTSConfigStorage(const TTSConfigStorage&) = delete;
  TTSConfigStorage& operator=(const TTSConfigStorage&) = delete;

  // "com.mivela.keyboard.tts_custom_config." followed by the raw value.
  static std::string providerConfigKey(TTSProvider provider);

  // The current configuration with its credentials; defaultConfig() when
  // nothing is stored or it does not decode (logged; the data stays).
  // Credentials that an earlier version kept in the JSON are used when the
  // credential store has none, and moved into it.
  TTSCustomConfig load();
  // Stores the credentials (an empty or absent one deletes its item) and the
  // configuration without them as the current one. True when all was stored;
  // false (logged) when a credential could not be stored (the rest is still
  // saved) or the configuration could not be encoded or written.
  bool save(const TTSCustomConfig& config);

  // The same for the copy remembered for `provider`, whatever provider the
  // configuration itself names.
  bool saveProviderConfig(const TTSCustomConfig& config, TTSProvider provider);
  // Nothing when no copy is stored or it does not decode (not logged).
  std::optional<TTSCustomConfig> loadProviderConfig(TTSProvider provider);

  void setAgreedToPrivacy(bool agreed);
  bool hasAgreedToPrivacy() const;  // false when never set

 private:
  void fillCredentials(TTSCustomConfig& config, std::string_view key);
  // Nothing when encoding failed (logged with `encodeFailure`); else whether
  // the credentials and the configuration were all stored.
  std::optional<bool> store(const TTSCustomConfig& config, std::string_view key, std::string_view encodeFailure);

  const std::shared_ptr<UserDefaults> defaults_;
  const std::unique_ptr<ConfigCredentials> credentials_;
};

}  // namespace mivela
