#pragma once
// The store of the chat-completion configuration: the active provider, the
// current configuration, each provider's remembered endpoint and model, the
// provider keys (in the credential store) and the voice-text optimisation
// prompt. Keeps nothing in memory: every call reads or writes the shared
// defaults and the credential store, so one program sees the other's saves at
// once. Main thread; each program's root builds one, tests build their own.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/AICustomConfig.h"
#include "mivela/core/AIProvider.h"
#include "mivela/core/RoleTemplate.h"
#include "mivela/core/UUID.h"

namespace mivela {

class Bundle;
class ConfigCredentials;
class CredentialStore;
class UserDefaults;

struct AIConfigStorageOptions {
  // Looks up a localisation key (for "Default_System_Prompt"); null:
  // localizedString with the store's defaults.
  std::function<std::string(std::string_view)> localize = nullptr;
  // The bundle holding the presets resource "AIPresets.json" (and, without
  // `localize`, the texts of its keys); null: Bundle::main(). Must outlive
  // the store.
  const Bundle* mainBundle = nullptr;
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

  // ---- Role templates and built-in presets (host application only). ----
  // Implemented in AIConfigStorageRoles.cpp.

  static constexpr std::string_view kTemplatesKey = "com.mivela.keyboard.ai_templates";
  static constexpr std::string_view kSeenPresetsKey = "com.mivela.keyboard.ai_seen_presets";
  // Honoured when present; nothing in the programs writes it.
  static constexpr std::string_view kDeletedPresetsKey = "com.mivela.keyboard.ai_deleted_presets";
  static constexpr std::string_view kPresetsResourceName = "AIPresets";
  static constexpr std::string_view kPresetsResourceType = "json";

  // The built-in templates in resource order: each with its preset's UUID,
  // localised name and system prompt, the endpoint, key and model of
  // loadConfig(), and 3 results. Empty when the resource is missing or
  // malformed; a preset whose id is not a UUID is skipped alone.
  std::vector<RoleTemplate> loadPresets();
  // The UUIDs stored under the seen / deleted keys; entries that are not
  // UUID texts are ignored, absent gives the empty set.
  std::set<UUID> seenPresetIds() const;
  std::set<UUID> deletedPresetIds() const;
  // Stores the list in order, every "apiKey" empty. False (logged, the
  // previous list kept) when it could not be encoded or written.
  bool saveTemplates(const std::vector<RoleTemplate>& templates);
  // The stored list (empty when absent or undecodable) with every preset not
  // yet offered appended once, unless it is in the deleted set; the list and
  // the seen set are stored when that changed them. Each returned
  // configuration is resolved for its endpoint's provider; that resolution is
  // not stored.
  std::vector<RoleTemplate> loadTemplates();
  // Replaces the first template with the same id in loadTemplates() and
  // stores the list. True when stored; an unknown id stores nothing (false).
  bool replaceTemplate(const RoleTemplate& role);
  // Removes every template with this id from loadTemplates() and stores the
  // list, also when none matched. A preset's id is not added to the deleted
  // set: being seen already keeps it from coming back.
  bool deleteTemplate(const UUID& id);

  const std::shared_ptr<UserDefaults>& defaults() const { return defaults_; }

 private:
  bool setDictionaryEntry(std::string_view key, AIProvider provider, std::string_view value);
  std::set<UUID> storedPresetIds(std::string_view key) const;
  std::string localizedText(std::string_view key) const;
  void removeLegacyKey(AIProvider provider);

  const std::shared_ptr<UserDefaults> defaults_;
  const std::unique_ptr<ConfigCredentials> credentials_;
  const AIConfigStorageOptions options_;
};

}  // namespace mivela
