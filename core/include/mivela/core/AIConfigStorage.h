#pragma once
// The store of the chat-completion configuration: the active provider, the
// current configuration, each provider's remembered endpoint and model, the
// provider keys (in the credential store) and the voice-text optimisation
// prompt. Keeps nothing in memory: every call reads or writes the shared
// defaults and the credential store, so one program sees the other's saves at
// once. Main thread; the programs use shared(), tests build their own.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/AICustomConfig.h"
#include "mivela/core/AIProvider.h"

namespace mivela {

class ConfigCredentials;
class CredentialStore;
class UserDefaults;

struct AIConfigStorageOptions {
  // Looks up a localisation key (for "Default_System_Prompt"); null:
  // localizedString with the store's defaults.
  std::function<std::string(std::string_view)> localize = nullptr;
};

class AIConfigStorage {
 public:
  // Shared defaults keys.
  static constexpr std::string_view kProviderKeysKey = "com.mivela.keyboard.provider_keys";  // earlier versions only
  static constexpr std::string_view kProviderEndpointsKey = "com.mivela.keyboard.provider_endpoints";
  static constexpr std::string_view kProviderModelsKey = "com.mivela.keyboard.provider_models";
  static constexpr std::string_view kConfigKey = "com.mivela.keyboard.ai_config";
  static constexpr std::string_view kActiveProviderKey = "com.mivela.keyboard.active_provider";
  static constexpr std::string_view kVoicePromptKey = "com.mivela.keyboard.ai_voice_prompt";
  // Credential items: this service, the provider's raw value as account.
  static constexpr std::string_view kCredentialService = "com.mivela.keyboard.provider_keys";
  // The start of the voice prompt that earlier versions shipped.
  static constexpr std::string_view kLegacyVoicePromptPrefix = "You are a speech-to-text cleanup assistant";
  static const std::string& defaultVoicePrompt();

  // `credentials` must outlive the store.
  AIConfigStorage(std::shared_ptr<UserDefaults> defaults, CredentialStore& credentials,
                  AIConfigStorageOptions options = {});
  ~AIConfigStorage();
  AIConfigStorage(const AIConfigStorage&) = delete;
  AIConfigStorage& operator=(const AIConfigStorage&) = delete;

  // Over SharedUserDefaults::shared() and Keychain::shared().
  static AIConfigStorage& shared();

  // The provider an endpoint belongs to: "appleai" (exactly) is `apple`; then
  // the first web provider whose fixed endpoint starts the endpoint, then the
  // first whose API domain it contains (both ignoring case); else `custom`.
  static AIProvider provider(std::string_view endpoint);

  // The provider's key, empty when none. A key that an earlier version kept
  // in "com.mivela.keyboard.provider_keys" is used when the credential store
  // has none, and moved into it.
  std::string apiKey(AIProvider provider);
  // The fixed endpoint, "appleai", or for `custom` the stored one (or empty).
  std::string endpoint(AIProvider provider) const;
  // The stored model, also an empty one; else the provider's default model.
  std::string model(AIProvider provider) const;
  // `config` with the endpoint, key and model of `provider` (recognised from
  // its endpoint when absent); an empty stored model keeps the config's own.
  AICustomConfig resolveConfig(AICustomConfig config, std::optional<AIProvider> provider = std::nullopt);
  // The configuration without any stored data: DashScope's endpoint, no key,
  // "qwen-max", the localised "Default_System_Prompt", 3 results.
  AICustomConfig defaultConfig() const;
  // The stored configuration (the default one when none decodes), resolved
  // for the stored active provider or, without one, for its endpoint.
  AICustomConfig loadConfig();

  // Files the key, the endpoint (for `custom`) and the model under the
  // provider (recognised from the endpoint when absent), makes it the active
  // provider and stores the configuration with an empty "apiKey". True when
  // all of it was stored; false (logged) when the key could not be stored or
  // the configuration could not be encoded, whatever was stored before that
  // stays.
  bool saveConfig(const AICustomConfig& config, std::optional<AIProvider> provider = std::nullopt);
  // Stores the key in the credential store (an empty key deletes it) and
  // drops the provider's entry from the earlier versions' dictionary, so a
  // cleared key does not fall back to an old one. False (logged) when the
  // credential store failed.
  bool setAPIKey(const std::string& key, AIProvider provider);
  // Set the provider's entry of the endpoint or model dictionary (a dictionary
  // holding anything but texts starts again empty). False when the defaults
  // could not be written.
  bool setEndpoint(std::string_view endpoint, AIProvider provider);
  bool setModel(std::string_view model, AIProvider provider);

  // The stored prompt, also an empty one; the default prompt when none is
  // stored. A stored prompt of an earlier version is replaced by the default.
  std::string voicePrompt();

  const std::shared_ptr<UserDefaults>& defaults() const { return defaults_; }

 private:
  bool setDictionaryEntry(std::string_view key, AIProvider provider, std::string_view value);
  void removeLegacyKey(AIProvider provider);

  const std::shared_ptr<UserDefaults> defaults_;
  const std::unique_ptr<ConfigCredentials> credentials_;
  const AIConfigStorageOptions options_;
};

}  // namespace mivela
