/*
 * Stores the AI configuration in separate parts and joins them again on loading. The current
 * configuration is JSON in the shared defaults with its API key blanked, per-provider dictionaries
 * beside it hold the models and the endpoint of `custom`, and the API keys live in the credential
 * store. saveConfig() splits a configuration into these parts; loadConfig() picks the active
 * provider and has resolveConfig() lay that provider's stored values over the JSON. An API key
 * still found in the older defaults dictionary is handed to the credential reader, which decides
 * whether that copy is dropped.
 */
#include "mivela/core/AIConfigStorage.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "ConfigCredentials.h"
#include "StoredJSON.h"
#include "mivela/core/Localization.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

using TextDictionary = std::map<std::string, std::string>;

// A stored dictionary of texts; one holding any other value counts as empty.
TextDictionary textDictionary(const std::optional<PropertyValue>& stored) {
  TextDictionary result;
  const PropertyValue::Dictionary* dictionary = stored ? stored->asDictionary() : nullptr;
  if (!dictionary) return result;
  for (const auto& [key, value] : *dictionary) {
    const std::string* text = value.asString();
    if (!text) return {};
    result.emplace(key, *text);
  }
  return result;
}

PropertyValue toPropertyValue(const TextDictionary& dictionary) {
  PropertyValue::Dictionary result;
  for (const auto& [key, value] : dictionary) result.emplace(key, PropertyValue(value));
  return PropertyValue(std::move(result));
}

using unicode_text::lowercased;

}  // namespace

// Built once on first use, so the reference stays valid. The text tells the model to tidy dictated
// speech without translating or adding anything. Adjacent literals join, so a piece without "\n"
// runs on into the next, as in point 5.
const std::string& AIConfigStorage::defaultVoicePrompt() {
  static const std::string prompt =
      "你是一个专业的声音转文字（STT）段落优化助手。\n"
      "你的任务是将用户提供的原文本，整理成结构清晰，理顺逻辑，优化用户意图，符合语义的文字。\n"
      "\n"
      "具体要求如下：\n"
      "1. 理解原始语意：准确理解说话人的真实意图和逻辑。\n"
      "2. 清理口语杂质：过滤掉所有的口水词（例如：嗯、啊、那个、就是、然后、呃等）、重复字段和结巴停顿。\n"
      "3. 智能修正错字：根据上下文，智能纠正语音识别产生的同音错别字、漏字和语法语病。\n"
      "4. 分段理清要点：重新划分断句，添加合适的标点符号，并将冗长无序的句子整理成分段呈现的清晰要点，使逻辑清晰。\n"
      "5. 严格保留原意：必须绝对保留说话人的原本语意和语言语种，严禁添加任何外部信息，严禁进行翻译，"
      "不要输出任何解释或多余的答复，仅输出优化后的文本。";
  return prompt;
}

AIConfigStorage::AIConfigStorage(std::shared_ptr<UserDefaults> defaults, CredentialStore& credentials,
                                 AIConfigStorageOptions options)
    : defaults_(std::move(defaults)),
      credentials_(std::make_unique<ConfigCredentials>(credentials, "[AIConfigStorage]")),
      options_(std::move(options)) {}

// Defaulted here, where ConfigCredentials is a complete type, because the unique_ptr must be able
// to delete it.
AIConfigStorage::~AIConfigStorage() = default;

// Works in two passes, so a full default endpoint at the start of the text wins over the looser
// search for a domain anywhere in it. The second pass still recognises a provider when only the
// path differs. Both dereferences need each entry of kWebAIProviders to have an endpoint and a
// domain; `apple` has no domain and `custom` has neither.
AIProvider AIConfigStorage::provider(std::string_view endpoint) {
  if (endpoint == kAppleAIEndpointMarker) return AIProvider::apple;
  const std::string lowered = lowercased(endpoint);
  for (AIProvider candidate : kWebAIProviders) {
    if (lowered.starts_with(lowercased(*defaultEndpoint(candidate)))) return candidate;
  }
  for (AIProvider candidate : kWebAIProviders) {
    // The domain is not lowercased here, so the provider table must hold it in lower case.
    if (lowered.find(*apiDomain(candidate)) != std::string::npos) return candidate;
  }
  return AIProvider::custom;
}

std::string AIConfigStorage::apiKey(AIProvider provider) {
  const std::string account(rawValue(provider));
  const TextDictionary legacyKeys = textDictionary(defaults_->objectForKey(kProviderKeysKey));
  const auto legacy = legacyKeys.find(account);
  // An empty text stands for "no older copy" when the dictionary has no entry for this provider.
  auto key = credentials_->read(kCredentialService, account, legacy == legacyKeys.end() ? "" : legacy->second);
  if (key.dropLegacy) {
    removeLegacyKey(provider);
    defaults_->synchronize();
  }
  return key.value;
}

std::string AIConfigStorage::endpoint(AIProvider provider) const {
  // Only `custom` has no fixed endpoint, so it is the one provider whose dictionary entry is read.
  if (auto fixed = defaultEndpoint(provider)) return std::string(*fixed);
  const TextDictionary endpoints = textDictionary(defaults_->objectForKey(kProviderEndpointsKey));
  auto it = endpoints.find(std::string(rawValue(AIProvider::custom)));
  return it == endpoints.end() ? std::string() : it->second;
}

std::string AIConfigStorage::model(AIProvider provider) const {
  const TextDictionary models = textDictionary(defaults_->objectForKey(kProviderModelsKey));
  auto it = models.find(std::string(rawValue(provider)));
  // A stored empty model counts as stored and hides the default; resolveConfig() then keeps the
  // model the configuration came with.
  return it == models.end() ? std::string(defaultModel(provider)) : it->second;
}

AICustomConfig AIConfigStorage::resolveConfig(AICustomConfig config, std::optional<AIProvider> provider) {
  // Must run before the endpoint is overwritten below, as the endpoint decides the provider when
  // the caller names none.
  const AIProvider resolved = provider.value_or(AIConfigStorage::provider(config.endpoint));
  config.endpoint = endpoint(resolved);
  config.apiKey = apiKey(resolved);
  if (std::string stored = model(resolved); !stored.empty()) config.model = std::move(stored);
  return config;
}

AICustomConfig AIConfigStorage::defaultConfig() const {
  const std::string_view promptKey = "Default_System_Prompt";
  AICustomConfig config;
  config.endpoint = std::string(*defaultEndpoint(AIProvider::aliyun));
  config.model = "qwen-max";
  config.systemPrompt = options_.localize
                            ? options_.localize(promptKey)
                            : localizedString(promptKey, LocalizationSources{.defaults = defaults_.get()});
  config.outputCount = 3;
  return config;
}

AICustomConfig AIConfigStorage::loadConfig() {
  std::optional<AICustomConfig> config;
  if (auto data = defaults_->dataForKey(kConfigKey)) {
    // A failed decoding leaves no value here, so damaged JSON leads to defaultConfig() just as
    // absent data does.
    config = AICustomConfig::decode(asText(*data)).value;
  }
  std::optional<AIProvider> active;
  // An unknown provider name gives nothing, and resolveConfig() then goes by the endpoint.
  if (auto raw = defaults_->stringForKey(kActiveProviderKey)) active = aiProviderFromRawValue(*raw);
  return resolveConfig(config ? std::move(*config) : defaultConfig(), active);
}

bool AIConfigStorage::saveConfig(const AICustomConfig& config, std::optional<AIProvider> provider) {
  const AIProvider target = provider.value_or(AIConfigStorage::provider(config.endpoint));
  bool complete = setAPIKey(config.apiKey, target);
  // The other providers' endpoints are fixed, and endpoint() would not read an entry stored for
  // them. The call stands left of `&& complete` here and below so that a step still runs after an
  // earlier one failed.
  if (target == AIProvider::custom) complete = setEndpoint(config.endpoint, target) && complete;
  complete = setModel(config.model, target) && complete;
  complete = defaults_->set(kActiveProviderKey, PropertyValue(std::string(rawValue(target)))) && complete;

  AICustomConfig stored = config;
  stored.apiKey.clear();
  auto encoded = stored.encode();
  if (!encoded) {
    logLine("[AIConfigStorage] Failed to encode AI config: " + encoded.error);
    // By now the key, model and active provider have been handed to their stores; only the JSON
    // keeps its previous content.
    return false;
  }
  complete = defaults_->set(kConfigKey, asData(*encoded.value)) && complete;
  defaults_->synchronize();
  return complete;
}

bool AIConfigStorage::setAPIKey(const std::string& key, AIProvider provider) {
  const bool stored = credentials_->write(kCredentialService, rawValue(provider), key);
  // Without this, apiKey() would go on passing the older copy to the credential reader.
  removeLegacyKey(provider);
  defaults_->synchronize();
  return stored;
}

bool AIConfigStorage::setEndpoint(std::string_view endpoint, AIProvider provider) {
  return setDictionaryEntry(kProviderEndpointsKey, provider, endpoint);
}

bool AIConfigStorage::setModel(std::string_view model, AIProvider provider) {
  return setDictionaryEntry(kProviderModelsKey, provider, model);
}

bool AIConfigStorage::setDictionaryEntry(std::string_view key, AIProvider provider, std::string_view value) {
  // Reads and changes the dictionary inside the update callback, so the entries of the other
  // providers are carried over. A stored value that is not a pure text dictionary counts as empty
  // and is replaced by this one entry.
  const bool stored = defaults_->update(key, [&](std::optional<PropertyValue> current) {
    TextDictionary dictionary = textDictionary(current);
    dictionary[std::string(rawValue(provider))] = std::string(value);
    return std::optional<PropertyValue>(toPropertyValue(dictionary));
  });
  defaults_->synchronize();
  return stored;
}

void AIConfigStorage::removeLegacyKey(AIProvider provider) {
  defaults_->update(kProviderKeysKey, [&](std::optional<PropertyValue> current) -> std::optional<PropertyValue> {
    TextDictionary dictionary = textDictionary(current);
    // Hands back the stored value untouched, so an absent dictionary is not created and one with
    // non-text values is not rewritten.
    if (dictionary.erase(std::string(rawValue(provider))) == 0) return current;
    return toPropertyValue(dictionary);
  });
  defaults_->scrubRemovedValues();
}

std::string AIConfigStorage::voicePrompt() {
  auto stored = defaults_->stringForKey(kVoicePromptKey);
  // The default is returned without being stored, so someone who never set a prompt follows later
  // changes to it.
  if (!stored) return defaultVoicePrompt();
  // A prompt that begins like the older default is replaced in the defaults too, so the next call
  // finds the new text.
  if (stored->starts_with(kLegacyVoicePromptPrefix)) {
    defaults_->set(kVoicePromptKey, PropertyValue(defaultVoicePrompt()));
    defaults_->synchronize();
    return defaultVoicePrompt();
  }
  return *stored;
}

}  // namespace mivela
