#pragma once
// The store of the cloud speech-to-text configuration and of the user's
// consent to send audio to the provider. The configuration is JSON in the
// shared defaults with an empty "apiKey"; the key lives in the credential
// store. Keeps nothing in memory, so each program sees the other's saves at
// its next load. Every line it logs goes to the system log and to standard
// output. Main thread; each program's root builds one, tests build their own.

#include <memory>
#include <string_view>

#include "mivela/core/SpeechCustomConfig.h"

namespace mivela {

class ConfigCredentials;
class CredentialStore;
class UserDefaults;

class SpeechConfigStorage {
 public:
  static constexpr std::string_view kConfigKey = "com.mivela.keyboard.speech_custom_config";
  static constexpr std::string_view kPrivacyAgreedKey = "com.mivela.keyboard.speech_privacy_agreed";
  // The key's credential item.
  static constexpr std::string_view kCredentialService = kConfigKey;
  static constexpr std::string_view kCredentialAccount = "apiKey";

  // `credentials` must outlive the store.
  SpeechConfigStorage(std::shared_ptr<UserDefaults> defaults, CredentialStore& credentials);
  ~SpeechConfigStorage();
  SpeechConfigStorage(const SpeechConfigStorage&) = delete;
  SpeechConfigStorage& operator=(const SpeechConfigStorage&) = delete;

  // The stored configuration with its key; defaultConfig() when nothing is
  // stored or it does not decode (logged; the data stays). A key that an
  // earlier version kept in the JSON is used when the credential store has
  // none, and moved into it.
  SpeechCustomConfig load();
  // Stores the key in the credential store (an empty key deletes it) and the
  // configuration without it. True when both were stored; false (logged)
  // when the key could not be stored (the rest is still saved) or the
  // configuration could not be encoded or written.
  bool save(const SpeechCustomConfig& config);

  bool hasAgreedToPrivacy() const;  // false when never set
  void setAgreedToPrivacy(bool agreed);

 private:
  const std::shared_ptr<UserDefaults> defaults_;
  const std::unique_ptr<ConfigCredentials> credentials_;
};

}  // namespace mivela
